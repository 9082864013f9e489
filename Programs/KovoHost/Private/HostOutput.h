// What the host prints: the transcript (one line per scenario step) on stdout, and the engine's
// log, indented under the step that caused it, at the verbosity the user chose. The log can also
// go to a file. Log lines arrive from any thread; they never interleave with transcript lines.
#pragma once

#include "CoreMinimal.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class FHostOutput : public FOutputDevice
{
public:
	// PrintVerbosity: the most verbose level shown on stdout (NoLogging shows none).
	explicit FHostOutput(ELogVerbosity::Type InPrintVerbosity);
	~FHostOutput() override;

	// Every line the log categories let through also goes to Path. False when it cannot be opened.
	bool OpenLogFile(const std::string& Path);

	// Takes over from the default stderr device and sets the log categories to the chosen level
	// (never below Warning: the scenario watches warnings of operations that refuse as not implemented).
	void Attach();
	void Detach();

	void Serialize(const TCHAR* Text, ELogVerbosity::Type Verbosity, const FName& Category) override;
	void Flush() override;
	bool CanBeUsedOnMultipleThreads() const override { return true; }

	// A transcript line on stdout (UTF-8, a line break added). Once stdout is gone (a closed
	// pipe) the line goes to stderr and the log file instead.
	void Print(const std::string& Line);
	// Whether a write to stdout failed: nobody reads the transcript any more.
	bool IsStdoutClosed() const { return bStdoutClosed.load(); }

	// Log lines in which the HTTP or XMPP layer reports why a transfer or a connection failed
	// (connection refused, TLS failure, a dropped session), counted as they come.
	int32 GetFailureCount() const { return Failures.Count.load(); }
	// The texts of those after the first Count of them, oldest first (the last few only).
	std::vector<std::string> GetFailuresSince(int32 Count) const;

	// Warnings and errors in which the plug-in says an operation failed, with its own reason
	// ("ReadFile request failed. Downloaded file ... does not match its hash."), for the steps
	// whose completions carry no reason; counted and kept the same way.
	int32 GetPluginFailureCount() const { return PluginFailures.Count.load(); }
	std::vector<std::string> GetPluginFailuresSince(int32 Count) const;

	// Lines of the log that report an operation refusing as not implemented.
	int32 GetNotImplementedCount() const { return NotImplementedCount.load(); }
	// The text of the last such line.
	std::string GetLastNotImplemented() const;

private:
	ELogVerbosity::Type PrintVerbosity;
	mutable std::mutex Mutex;
	std::FILE* LogFile = nullptr;
	bool bAttached = false;
	std::atomic<int32> NotImplementedCount{0};
	std::string LastNotImplemented;
	std::atomic<bool> bStdoutClosed{false};
	// The last lines of one kind, and how many came in all; changed under Mutex.
	struct FRecentLines
	{
		std::atomic<int32> Count{0};
		std::deque<std::string> Lines;

		void Add(const std::string& Line);
		std::vector<std::string> Since(int32 Seen) const;
	};
	FRecentLines Failures;
	FRecentLines PluginFailures;
};
