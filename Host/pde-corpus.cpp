// pde-corpus: runs the Print Settings pane over a set of PPDs (folders of
// PPD files, or the vendor PPDs of the installed CUPS driver programs): a
// bundle for each, both paths, a fixed script, and a summary of what broke.
#include "CorpusCommandLine.h"
#include "CorpusRun.h"

int main(int argc, char** argv)
{
    CorpusCommandLine line;
    int exitCode = 0;
    if (!ParseCorpusCommandLine(argc, argv, line, &exitCode))
        return exitCode;
    CorpusProgress progress;
    std::vector<std::string> files = SelectCorpusPPDs(
        line.ppds, line.run.jobs, [&progress](size_t done, size_t total) { progress.Extracted(done, total); });
    if (files.empty())
        return 1;
    if (line.list)
        return ListCorpusPPDs(files);
    std::vector<PPDResult> results;
    if (!RunCorpusInWorkFolder(
            files, line.run,
            [&progress](size_t done, size_t total, const PPDResult& result) { progress.Ran(done, total, result); },
            &results))
        return 1;
    return WriteCorpusResults(results, line.json);
}
