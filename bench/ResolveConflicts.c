/* libcups's own answer to a conflict, for comparing the dialog's suggestions
 * with it: for each line "KEY1 CHOICE1 KEY2 CHOICE2" on standard input, the
 * PPD (argv[1]) with its defaults marked gets KEY1 set to CHOICE1 and then
 * KEY2 to CHOICE2 (the choice made last), and cupsResolveConflicts resolves
 * what they leave.  One line of output per input line:
 *
 *   resolved KEY=CHOICE ...   the options libcups changes besides the two
 *   unresolved                libcups found no resolution
 *
 * A changed KEY2 is among the options listed.  Exit status 1 when the PPD
 * cannot be read, 2 without a PPD argument. */
#include <cups/cups.h>
#include <cups/ppd.h>

#include <stdio.h>
#include <string.h>

/* The choice marked for keyword now, or "". */
static const char* MarkedChoice(ppd_file_t* ppd, const char* keyword)
{
    ppd_choice_t* marked = ppdFindMarkedChoice(ppd, keyword);
    return marked != NULL ? marked->choice : "";
}

/* Resolves one pair and prints its line. */
static void ResolvePair(ppd_file_t* ppd, const char* key1, const char* choice1, const char* key2, const char* choice2)
{
    ppdMarkDefaults(ppd);
    cups_option_t* options = NULL;
    int count = cupsAddOption(key1, choice1, 0, &options);
    if (!cupsResolveConflicts(ppd, key2, choice2, &count, &options)) {
        puts("unresolved");
        cupsFreeOptions(count, options);
        return;
    }
    fputs("resolved", stdout);
    for (int i = 0; i < count; i++) {
        const char* name = options[i].name;
        const char* value = options[i].value;
        int asSet = (strcmp(name, key1) == 0 && strcmp(value, choice1) == 0) ||
                    (strcmp(name, key2) == 0 && strcmp(value, choice2) == 0);
        int pending = strcmp(name, key1) == 0 || strcmp(name, key2) == 0;
        if (!asSet && (pending || strcmp(MarkedChoice(ppd, name), value) != 0))
            printf(" %s=%s", name, value);
    }
    putchar('\n');
    cupsFreeOptions(count, options);
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    ppd_file_t* ppd = ppdOpenFile(argv[1]);
    if (ppd == NULL)
        return 1;
    char line[1024];
    while (fgets(line, sizeof(line), stdin) != NULL) {
        char key1[PPD_MAX_NAME], choice1[PPD_MAX_NAME], key2[PPD_MAX_NAME], choice2[PPD_MAX_NAME];
        if (sscanf(line, "%40s %40s %40s %40s", key1, choice1, key2, choice2) != 4) {
            puts("unresolved");
            continue;
        }
        ResolvePair(ppd, key1, choice1, key2, choice2);
    }
    fflush(stdout);
    ppdClose(ppd);
    return 0;
}
