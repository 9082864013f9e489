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

#include "CoreMinimal.h"

#include "DemoScenario.h"
#include "HostOutput.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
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

	FEngineLoop Loop;
	Loop.Init();
	Output.Print("KovoHost: demo scenario with the settings of " + IniPath);
	const int32 Status = RunDemoScenario(Output, Loop, Settings);

	Output.Flush();
	Output.Detach();
	return Status;
}
