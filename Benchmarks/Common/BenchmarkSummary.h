// What every benchmark program ends with: a table of our figures against their references
// measured in the same run, with the ratio and the target, and one machine-readable line per
// figure for Scripts/run-benchmarks.sh:
//     KOVO-BENCH<TAB>program<TAB>figure<TAB>ours<TAB>reference<TAB>ratio<TAB>target<TAB>met|MISSED|info
#pragma once

#include <string>

namespace KovoBench
{
// Ratio = the reference's real time per iteration / ours, so above 1 means ours is faster.
// A MinRatio of 0 makes it a figure without a target; an empty reference, one without a reference.
void AddSpeedComparison(const std::string& Label, const std::string& OursBenchmark, const std::string& ReferenceBenchmark,
	double MinRatio);

// Our real time per iteration against a limit: ratio = limit / ours, met at 1 or above.
void AddTimeLimit(const std::string& Label, const std::string& OursBenchmark, double LimitSeconds);

// A figure measured outside the timed runs. Adding a label again replaces it.
void AddFigure(const std::string& Label, const std::string& Ours, const std::string& Reference, double Ratio,
	const std::string& Target, bool bMet);
// The same without a target.
void AddInfo(const std::string& Label, const std::string& Ours, const std::string& Reference = "-", double Ratio = -1.0);

// Runs the benchmarks that the command line selects (Google Benchmark's flags) and prints the
// summary. Returns the process exit code: 0 unless a benchmark failed to run.
int RunAndReport(int Argc, char** Argv, const std::string& Program);

// Marks the run as failed (a benchmark could not do its work); the summary says why.
void Fail(const std::string& Why);

std::string FormatBytes(double Bytes);
std::string FormatSeconds(double Seconds);
std::string FormatRatio(double Ratio);
} // namespace KovoBench
