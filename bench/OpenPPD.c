/* The floor of a whole host run: a program that only opens a PPD with
 * libcups, marks its defaults and closes it.  Exit status 1 when it cannot
 * be read. */
#include <cups/ppd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    ppd_file_t* ppd = ppdOpenFile(argv[1]);
    if (ppd == NULL)
        return 1;
    ppdMarkDefaults(ppd);
    ppdClose(ppd);
    return 0;
}
