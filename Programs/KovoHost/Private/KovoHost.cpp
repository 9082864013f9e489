// The example host: runs the engine loop, loads the online-services plug-in through the module
// manager, configures it from an ini and plays the demo scenario against a local backend.
//
//   KovoHost --ini FILE [--log VERBOSITY] [--log-file FILE] [--root-dir DIR] [--step-timeout SECONDS] [engine switches]
//
// --log shows the engine's log (the subsystem's "KOVO: " lines among them) under the transcript
// at that verbosity (Error, Warning, Display, Log, Verbose, VeryVerbose; default Warning);
// --log-file writes it to a file as well. --root-dir is where the engine keeps its saved files
// (the title-file cache among them); the working directory by default. Other arguments reach the engine's command line, so
// the plug-in's switches (-NOKOVOXMPP, DRAVIKAPP=...) work as in a game.
//
// Exit status: 0 when no step that the plug-in can run failed, 1 when one did, 2 for bad usage.
// SIGINT, SIGTERM or SIGHUP, or a stdout that was closed, stop the scenario: the step under way
// ends as interrupted, only the shut-down runs after it, the summary line still comes (on
// stderr and in the log file when stdout is gone) and the status is 128 and the signal's
// number (141, as for SIGPIPE, for the closed stdout). A second signal ends the host at once.

#include "CoreMinimal.h"

#include "DemoScenario.h"
#include "HostOutput.h"
#include "HttpRetrySystem.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// The signal that asked the scenario to stop; a second one ends the host at once.
std::atomic<int> GStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

extern "C" void OnStopSignal(int Signal)
{
	GStopSignal.store(Signal);
	std::signal(Signal, SIG_DFL);
}

void InstallStopHandlers()
{
	struct sigaction Action = {};
	Action.sa_handler = OnStopSignal;
	sigemptyset(&Action.sa_mask);
	for (int Signal : {SIGINT, SIGTERM, SIGHUP})
	{
		sigaction(Signal, &Action, nullptr);
	}
	// A closed stdout shows as failed writes, which stop the scenario with its summary.
	std::signal(SIGPIPE, SIG_IGN);
}

// The longest a service's request may spend retrying before it reports its outcome: the
// waits between its attempts (the HTTP layer's backoff, with its jitter) for the largest retry
// limit a service can have. A service takes the limit of its own section, else of its group's,
// else of the base section, else the plug-in's default.
double ReadRequestRetryBudget()
{
	constexpr int32 PluginRetryLimitDefault = 5;
	const TCHAR* const BaseSection = TEXT("OnlineSubsystemKovo.BaseServiceKovo");
	auto LimitOf = [](const FString& Section, int32& OutLimit) {
		return GConfig->GetInt(*Section, TEXT("HttpRetryLimit"), OutLimit, GEngineIni) && OutLimit > 0;
	};
	int32 RetryLimit = PluginRetryLimitDefault;
	LimitOf(BaseSection, RetryLimit);
	TArray<FString> Sections;
	GConfig->GetSectionNames(GEngineIni, Sections);
	for (const FString& Section : Sections)
	{
		int32 Limit = 0;
		if (Section.StartsWith(TEXT("OnlineSubsystemKovo"), ESearchCase::IgnoreCase) && !Section.Equals(BaseSection, ESearchCase::IgnoreCase) &&
			LimitOf(Section, Limit))
		{
			RetryLimit = std::max(RetryLimit, Limit);
		}
	}
	RetryLimit = std::min(RetryLimit, 64);
	double Budget = 0.0;
	for (int32 Retry = 1; Retry <= RetryLimit; ++Retry)
	{
		Budget += std::min(FHttpRetrySystem::BackoffBaseSeconds * std::pow(2.0, Retry - 1), FHttpRetrySystem::BackoffMaxSeconds);
	}
	return Budget * (1.0 + FHttpRetrySystem::BackoffJitter);
}

void Usage()
{
	std::fprintf(stderr,
		"usage: KovoHost --ini FILE [--log VERBOSITY] [--log-file FILE] [--root-dir DIR] [--step-timeout SECONDS] [engine switches]\n"
		"  VERBOSITY: Error, Warning, Display, Log, Verbose or VeryVerbose (default Warning)\n");
}
} // namespace

int main(int Argc, char** Argv)
{
	std::string IniPath;
	std::string LogFile;
	ELogVerbosity::Type LogVerbosity = ELogVerbosity::Warning;
	FDemoSettings Settings;

	std::vector<char*> EngineArgs = {Argv[0]};
	for (int Index = 1; Index < Argc; ++Index)
	{
		const std::string Arg = Argv[Index];
		const bool bHasValue = Index + 1 < Argc;
		if (Arg == "--ini" && bHasValue)
		{
			IniPath = Argv[++Index];
		}
		else if (Arg == "--log" && bHasValue)
		{
			LogVerbosity = ParseLogVerbosityFromString(FString(Argv[++Index]));
			if (LogVerbosity == ELogVerbosity::NoLogging)
			{
				Usage();
				return 2;
			}
		}
		else if (Arg == "--log-file" && bHasValue)
		{
			LogFile = Argv[++Index];
		}
		else if (Arg == "--root-dir" && bHasValue)
		{
			FPaths::SetRootDir(FString(Argv[++Index]));
		}
		else if (Arg == "--step-timeout" && bHasValue)
		{
			Settings.StepTimeoutSeconds = std::atof(Argv[++Index]);
			if (Settings.StepTimeoutSeconds <= 0.0)
			{
				Usage();
				return 2;
			}
		}
		else if (Arg == "--help" || Arg == "-h")
		{
			Usage();
			return 0;
		}
		else if (Arg.rfind("--", 0) == 0)
		{
			Usage();
			return 2;
		}
		else
		{
			EngineArgs.push_back(Argv[Index]);
		}
	}
	if (IniPath.empty())
	{
		Usage();
		return 2;
	}

	FCommandLine::SetFromArguments(static_cast<int32>(EngineArgs.size()), EngineArgs.data());

	FHostOutput Output(LogVerbosity);
	if (!LogFile.empty() && !Output.OpenLogFile(LogFile))
	{
		std::fprintf(stderr, "KovoHost: cannot write %s\n", LogFile.c_str());
		return 2;
	}
	Output.Attach();

	if (!GConfig->LoadFile(FString(IniPath.c_str()), GEngineIni))
	{
		Output.Print("KovoHost: cannot read " + IniPath);
		return 2;
	}

	InstallStopHandlers();
	Settings.StopSignal = &GStopSignal;
	Settings.RequestRetryBudgetSeconds = ReadRequestRetryBudget();

	FEngineLoop Loop;
	Loop.Init();
	Output.Print("KovoHost: demo scenario with the settings of " + IniPath);
	const int32 Status = RunDemoScenario(Output, Loop, Settings);

	Output.Flush();
	Output.Detach();
	return Status;
}
