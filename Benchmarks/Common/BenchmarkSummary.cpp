/*
 * Gathers comparisons, figures and failures in shared lists while a benchmark program sets up and
 * runs, then prints them as one table once the last benchmark is done. A comparison is stored as
 * benchmark names. The reporter keeps each result under its function name, and Finalize joins the
 * two and works out the ratios. RunAndReport drives this through Google Benchmark, so comparisons
 * must be registered before it is called, and figures and failures before Finalize runs, to appear
 * in the summary.
 */
#include "BenchmarkSummary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace KovoBench
{
namespace
{
struct FRow
{
	std::string Label;
	std::string Ours;
	std::string Reference;
	// Negative means that there is no ratio; Print then shows "-".
	double Ratio = -1.0;
	std::string Target;
	// "met", "MISSED", "info", or "error".
	std::string Result;
};

struct FSpeedComparison
{
	std::string Label;
	std::string Ours;
	std::string Reference;
	double MinRatio = 0.0;
	// Above 0: compared with this limit instead of a reference benchmark.
	double LimitSeconds = 0.0;
};

// What the summary needs of one benchmark's result.
struct FMeasured
{
	double SecondsPerIteration = 0.0;
	double BytesPerSecond = 0.0;
	double ItemsPerSecond = 0.0;
	bool bError = false;
	bool bFromMedian = false;
};

// The function-local static is built on first use, so code that registers rows during static
// initialisation does not depend on the order in which source files are initialised. The same
// holds for the two lists below.
std::vector<FRow>& Figures()
{
	static std::vector<FRow> Rows;
	return Rows;
}

std::vector<FSpeedComparison>& Comparisons()
{
	static std::vector<FSpeedComparison> List;
	return List;
}

std::vector<std::string>& Failures()
{
	static std::vector<std::string> List;
	return List;
}

void PutFigure(FRow Row)
{
	std::vector<FRow>& Rows = Figures();
	// Google Benchmark may call a benchmark function several times while it settles on an
	// iteration count, so the same label can arrive repeatedly. The newest values win, and the row
	// keeps its place in the table.
	auto It = std::find_if(Rows.begin(), Rows.end(), [&](const FRow& Existing) { return Existing.Label == Row.Label; });
	if (It != Rows.end())
	{
		*It = std::move(Row);
	}
	else
	{
		Rows.push_back(std::move(Row));
	}
}

std::string Printf(const char* Format, double Value)
{
	// snprintf cuts longer text to 63 characters, so the formats passed in should stay short.
	char Buffer[64];
	std::snprintf(Buffer, sizeof(Buffer), Format, Value);
	return Buffer;
}

std::string Describe(const FMeasured& Measured)
{
	std::string Text = FormatSeconds(Measured.SecondsPerIteration);
	// Bytes take precedence when both rates are set. For example, 0.002 s at 524288000 bytes per
	// second gives "2.00 ms (500 MiB/s)".
	if (Measured.BytesPerSecond > 0.0)
	{
		Text += " (" + Printf("%.0f", Measured.BytesPerSecond / (1024.0 * 1024.0)) + " MiB/s)";
	}
	else if (Measured.ItemsPerSecond > 0.0)
	{
		Text += " (" + Printf("%.0f", Measured.ItemsPerSecond) + "/s)";
	}
	return Text;
}

// A console reporter that also keeps what the summary needs and prints the summary last.
class FSummaryReporter : public benchmark::ConsoleReporter
{
public:
	explicit FSummaryReporter(std::string InProgram) : Program(std::move(InProgram)) {}

	void ReportRuns(const std::vector<Run>& Reports) override
	{
		ConsoleReporter::ReportRuns(Reports);
		for (const Run& Report : Reports)
		{
			const bool bMedian = Report.run_type == Run::RT_Aggregate && Report.aggregate_name == "median";
			// With repetitions the library also reports aggregates such as mean and standard
			// deviation; only the median is kept.
			if (Report.run_type == Run::RT_Aggregate && !bMedian)
			{
				continue;
			}
			// The key is the function name without arguments, so runs that differ only in their
			// arguments share one entry and the later one overwrites it.
			FMeasured& Measured = Results[Report.run_name.function_name];
			// Once a median is stored, a single run must not replace it.
			if (Measured.bFromMedian && !bMedian)
			{
				continue;
			}
			Measured.bFromMedian = bMedian;
			Measured.bError = Report.error_occurred;
			// The multiplier is the number of time units in a second, so 2500 ns / 1e9 becomes
			// 0.0000025 s.
			Measured.SecondsPerIteration = Report.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(Report.time_unit);
			auto Counter = Report.counters.find("bytes_per_second");
			Measured.BytesPerSecond = Counter != Report.counters.end() ? static_cast<double>(Counter->second.value) : 0.0;
			Counter = Report.counters.find("items_per_second");
			Measured.ItemsPerSecond = Counter != Report.counters.end() ? static_cast<double>(Counter->second.value) : 0.0;
		}
	}

	void Finalize() override
	{
		ConsoleReporter::Finalize();
		std::vector<FRow> Rows;
		for (const FSpeedComparison& Comparison : Comparisons())
		{
			auto Ours = Results.find(Comparison.Ours);
			if (Ours == Results.end())
			{
				continue; // filtered out on the command line
			}
			FRow Row;
			Row.Label = Comparison.Label;
			Row.Ours = Describe(Ours->second);
			if (Comparison.LimitSeconds > 0.0)
			{
				Row.Reference = "limit " + FormatSeconds(Comparison.LimitSeconds);
				if (Ours->second.bError || Ours->second.SecondsPerIteration <= 0.0)
				{
					Row.Result = "error";
				}
				else
				{
					// A limit of 0.010 s and a measured 0.008 s give 1.25, which is met; 0.0125 s
					// gives 0.80, which is missed.
					Row.Ratio = Comparison.LimitSeconds / Ours->second.SecondsPerIteration;
					Row.Target = ">= 1.00";
					Row.Result = Row.Ratio >= 1.0 ? "met" : "MISSED";
				}
				Rows.push_back(std::move(Row));
				continue;
			}
			if (Comparison.Reference.empty())
			{
				Row.Reference = "-";
				Row.Result = Ours->second.bError ? "error" : "info";
				Rows.push_back(std::move(Row));
				continue;
			}
			auto Reference = Results.find(Comparison.Reference);
			// Without a result for the reference there is nothing to divide by, so the comparison
			// gets no row.
			if (Reference == Results.end())
			{
				continue;
			}
			Row.Reference = Describe(Reference->second);
			// The test for zero time keeps the division below from producing infinity.
			if (Ours->second.bError || Reference->second.bError || Ours->second.SecondsPerIteration <= 0.0)
			{
				Row.Result = "error";
			}
			else
			{
				Row.Ratio = Reference->second.SecondsPerIteration / Ours->second.SecondsPerIteration;
				if (Comparison.MinRatio > 0.0)
				{
					Row.Target = ">= " + FormatRatio(Comparison.MinRatio);
					// The unrounded ratio is compared: 1.196 prints as 1.20 but misses a target of
					// 1.20.
					Row.Result = Row.Ratio >= Comparison.MinRatio ? "met" : "MISSED";
				}
				else
				{
					Row.Result = "info";
				}
			}
			Rows.push_back(std::move(Row));
		}
		Rows.insert(Rows.end(), Figures().begin(), Figures().end());
		for (const std::string& Why : Failures())
		{
			FRow Row;
			Row.Label = "run failed";
			Row.Ours = Why;
			Row.Result = "error";
			Rows.push_back(std::move(Row));
		}
		Print(Rows);
	}

private:
	void Print(const std::vector<FRow>& Rows)
	{
		std::FILE* Out = stdout;
		std::fflush(Out);
		// The starting widths are the lengths of the headings "figure", "ours" and "reference".
		size_t LabelWidth = 6;
		size_t OursWidth = 4;
		size_t ReferenceWidth = 9;
		for (const FRow& Row : Rows)
		{
			LabelWidth = std::max(LabelWidth, Row.Label.size());
			OursWidth = std::max(OursWidth, Row.Ours.size());
			ReferenceWidth = std::max(ReferenceWidth, Row.Reference.size());
		}
		std::fprintf(Out, "\n== %s: ours against the reference of this run ==\n", Program.c_str());
		std::fprintf(Out, "%-*s  %-*s  %-*s  %7s  %-9s  %s\n", static_cast<int>(LabelWidth), "figure", static_cast<int>(OursWidth),
			"ours", static_cast<int>(ReferenceWidth), "reference", "ratio", "target", "result");
		for (const FRow& Row : Rows)
		{
			std::fprintf(Out, "%-*s  %-*s  %-*s  %7s  %-9s  %s\n", static_cast<int>(LabelWidth), Row.Label.c_str(),
				static_cast<int>(OursWidth), Row.Ours.c_str(), static_cast<int>(ReferenceWidth), Row.Reference.c_str(),
				Row.Ratio >= 0.0 ? FormatRatio(Row.Ratio).c_str() : "-", Row.Target.empty() ? "-" : Row.Target.c_str(),
				Row.Result.c_str());
		}
		std::fprintf(Out, "\n");
		for (const FRow& Row : Rows)
		{
			// Fields are written as they are, so a tab or line break in a label, figure or failure
			// reason would break the line apart for its reader.
			std::fprintf(Out, "KOVO-BENCH\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", Program.c_str(), Row.Label.c_str(), Row.Ours.c_str(),
				Row.Reference.c_str(), Row.Ratio >= 0.0 ? FormatRatio(Row.Ratio).c_str() : "-",
				Row.Target.empty() ? "-" : Row.Target.c_str(), Row.Result.c_str());
		}
		std::fflush(Out);
	}

	std::string Program;
	std::map<std::string, FMeasured> Results;
};
} // namespace

void AddSpeedComparison(const std::string& Label, const std::string& OursBenchmark, const std::string& ReferenceBenchmark, double MinRatio)
{
	Comparisons().push_back({Label, OursBenchmark, ReferenceBenchmark, MinRatio, 0.0});
}

void AddTimeLimit(const std::string& Label, const std::string& OursBenchmark, double LimitSeconds)
{
	// The limit has to be above 0; otherwise Finalize takes the empty reference branch and prints
	// a plain info row.
	Comparisons().push_back({Label, OursBenchmark, std::string(), 0.0, LimitSeconds});
}

void AddFigure(const std::string& Label, const std::string& Ours, const std::string& Reference, double Ratio, const std::string& Target,
	bool bMet)
{
	PutFigure({Label, Ours, Reference, Ratio, Target, bMet ? "met" : "MISSED"});
}

void AddInfo(const std::string& Label, const std::string& Ours, const std::string& Reference, double Ratio)
{
	PutFigure({Label, Ours, Reference, Ratio, std::string(), "info"});
}

void Fail(const std::string& Why)
{
	Failures().push_back(Why);
}

int RunAndReport(int Argc, char** Argv, const std::string& Program)
{
	// Initialize removes the flags it knows from Argv and lowers Argc, so what remains is
	// unrecognised.
	benchmark::Initialize(&Argc, Argv);
	if (benchmark::ReportUnrecognizedArguments(Argc, Argv))
	{
		return 2;
	}
	FSummaryReporter Reporter(Program);
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	benchmark::Shutdown();
	// A missed target leaves the exit code at 0; entries made by Fail turn it into 1.
	return Failures().empty() ? 0 : 1;
}

std::string FormatBytes(double Bytes)
{
	// The unit is chosen by magnitude so that negative values scale too: -2048 becomes "-2.0 KiB".
	const double Magnitude = Bytes < 0.0 ? -Bytes : Bytes;
	if (Magnitude >= 1024.0 * 1024.0)
	{
		return Printf("%.2f MiB", Bytes / (1024.0 * 1024.0));
	}
	if (Magnitude >= 1024.0)
	{
		return Printf("%.1f KiB", Bytes / 1024.0);
	}
	return Printf("%.0f B", Bytes);
}

std::string FormatSeconds(double Seconds)
{
	// 0.0025 fails the first test and passes the second, giving "2.50 ms". Zero falls through to
	// "0.0 ns".
	if (Seconds >= 1.0)
	{
		return Printf("%.3f s", Seconds);
	}
	if (Seconds >= 1e-3)
	{
		return Printf("%.2f ms", Seconds * 1e3);
	}
	if (Seconds >= 1e-6)
	{
		return Printf("%.2f us", Seconds * 1e6);
	}
	return Printf("%.1f ns", Seconds * 1e9);
}

std::string FormatRatio(double Ratio)
{
	return Printf("%.2f", Ratio);
}
} // namespace KovoBench
