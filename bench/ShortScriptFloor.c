/* The floor of pde-corpus --script short: for each PPD named on standard
 * input (one path a line), the libcups calls its checks cannot do without.
 * On each of the two paths: ppdOpenFile, ppdMarkDefaults, the ticket (every
 * option's marked choice) marked through cupsMarkOptions, and ppdConflicts.
 * Once more for the PPD: the ticket read back on a fresh open, marked and
 * tested the same way. None of the pane's, the bundle's or the report's work.
 * Prints the PPDs read and those libcups refused; exit status 2 on bad use. */
#include <cups/cups.h>
#include <cups/ppd.h>

#include <stdio.h>
#include <string.h>

/* The ticket of ppd as marked: every option's marked choice. Returns how
 * many options it holds; the caller frees it with cupsFreeOptions. */
static int MarkedTicket(ppd_file_t* ppd, cups_option_t** ticket)
{
    int count = 0;
    *ticket = NULL;
    for (ppd_option_t* option = ppdFirstOption(ppd); option != NULL; option = ppdNextOption(ppd)) {
        ppd_choice_t* marked = ppdFindMarkedChoice(ppd, option->keyword);
        if (marked != NULL)
            count = cupsAddOption(option->keyword, marked->choice, count, ticket);
    }
    return count;
}

/* One dialog's libcups calls on path: open, defaults, the ticket marked,
 * conflicts. With ticket null, the dialog's own marks are the ticket and are
 * handed back through *written. Returns 0 when libcups refused the PPD. */
static int Dialog(const char* path, int count, cups_option_t* ticket, int* writtenCount, cups_option_t** written)
{
    ppd_file_t* ppd = ppdOpenFile(path);
    if (ppd == NULL)
        return 0;
    ppdMarkDefaults(ppd);
    cups_option_t* own = NULL;
    int ownCount = 0;
    if (ticket == NULL) {
        ownCount = MarkedTicket(ppd, &own);
        cupsMarkOptions(ppd, ownCount, own);
    } else {
        cupsMarkOptions(ppd, count, ticket);
    }
    (void)ppdConflicts(ppd);
    if (written != NULL) {
        *written = own;
        *writtenCount = ownCount;
    } else {
        cupsFreeOptions(ownCount, own);
    }
    ppdClose(ppd);
    return 1;
}

int main(int argc, char** argv)
{
    (void)argv;
    if (argc != 1) {
        fputs("usage: pane_bench_short_script_floor < list-of-ppd-paths\n", stderr);
        return 2;
    }
    char line[4096];
    int read = 0, refused = 0;
    while (fgets(line, sizeof line, stdin) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        if (line[0] == '\0')
            continue;
        cups_option_t* ticket = NULL;
        int count = 0;
        /* The two paths, then the read-back of the ticket the second wrote. */
        if (!Dialog(line, 0, NULL, NULL, NULL) || !Dialog(line, 0, NULL, &count, &ticket)) {
            refused++;
            continue;
        }
        Dialog(line, count, ticket, NULL, NULL);
        cupsFreeOptions(count, ticket);
        read++;
    }
    printf("%d PPDs read, %d refused\n", read, refused);
    return 0;
}
