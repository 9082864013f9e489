// The demo scenario: two players and a dedicated server against the local backend and XMPP
// server, step by step, each step bounded in time and reported on one transcript line.
#pragma once

#include "CoreMinimal.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class FHostOutput;
class FEngineLoop;

struct FDemoSettings
{
	// Seconds any one step may wait for the backend, the XMPP server or the plug-in.
	double StepTimeoutSeconds = 20.0;
	// The longest time a service's request may spend on retries before it reports its outcome:
	// every wait covers it on top of the step's time, so that a step reports the request's own
	// failure rather than a timeout of its own.
	double RequestRetryBudgetSeconds = 0.0;
	// Set (to the signal's number) when the scenario is asked to stop: the step under way ends,
	// no further step runs but the shut-down, and the summary says so.
	const std::atomic<int>* StopSignal = nullptr;
};

enum class EStepOutcome
{
	Passed,
	Failed,
	// A step it needs failed.
	Blocked,
	// The scenario was stopped while it ran (or before it could run).
	Interrupted,
};

struct FStepResult
{
	EStepOutcome Outcome = EStepOutcome::Passed;
	std::string Detail;

	static FStepResult Pass(std::string InDetail = std::string()) { return {EStepOutcome::Passed, std::move(InDetail)}; }
	static FStepResult Fail(std::string InDetail) { return {EStepOutcome::Failed, std::move(InDetail)}; }
};

// Runs the steps in order, prints them, and counts the outcomes.
class FStepRunner
{
public:
	using FStepHandle = int32;

	FStepRunner(FHostOutput& InOutput, FEngineLoop& InLoop, const FDemoSettings& InSettings);

	// Runs Body unless a step in Needs did not pass or the scenario was stopped. Body's waits go
	// through Wait. A failed step is followed by the reasons the HTTP and XMPP layers logged
	// during it, each on its own line.
	FStepHandle Run(const std::string& Name, const std::vector<FStepHandle>& Needs, const std::function<FStepResult()>& Body);
	// The same, run also after a stop (the shut-down).
	FStepHandle Finally(const std::string& Name, const std::vector<FStepHandle>& Needs, const std::function<FStepResult()>& Body);

	bool IsStopped() const;
	// What stopped it: "SIGINT", "SIGTERM", "a closed pipe".
	std::string GetStopReason() const;
	// The exit status of a stopped scenario: 128 and the signal's number.
	int32 GetStopExitStatus() const;
	EStepOutcome GetOutcome(FStepHandle Step) const { return Steps[Step].Outcome; }
	bool Passed(FStepHandle Step) const { return Steps[Step].Outcome == EStepOutcome::Passed; }

	enum class EWait
	{
		Done,
		TimedOut,
	};
	// Ticks the engine until Condition holds or the step's time is up (or the scenario stops).
	// When an operation refuses as not implemented, the wait ends a little later instead of
	// running out the whole timeout. The time covers the requests' retry budget; BudgetSeconds
	// is how long what is awaited may itself take by design (an interval), on top of it.
	EWait Wait(const std::function<bool()>& Condition, double BudgetSeconds = 0.0);
	// Ticks the engine for a few frames (to let completions and removals land).
	void Settle(double Seconds);

	// A failed wait or refusal, with the plug-in's own reason when an operation refused as not
	// implemented during the step.
	FStepResult FailWithReason(const std::string& Detail) const;
	// The same, with the plug-in's own reason when it logged, during the step, a failure that
	// mentions Needle (its completion carries none).
	FStepResult FailWithReason(const std::string& Detail, const std::string& Needle) const;
	// The latest of the recent transport failure reasons that mentions Needle; empty if none.
	std::string FindRecentFailure(const std::string& Needle) const;

	int32 Count(EStepOutcome Outcome) const;
	void PrintSummary() const;

private:
	struct FStepRecord
	{
		std::string Name;
		EStepOutcome Outcome = EStepOutcome::Passed;
		bool bRan = true;
	};

	FStepHandle RunStep(const std::string& Name, const std::vector<FStepHandle>& Needs, const std::function<FStepResult()>& Body, bool bAfterStop);

	FHostOutput& Output;
	FEngineLoop& Loop;
	FDemoSettings Settings;
	std::vector<FStepRecord> Steps;
	double ScenarioStart = 0.0;
	int32 NotImplementedAtStepStart = 0;
	int32 FailuresAtStepStart = 0;
	int32 PluginFailuresAtStepStart = 0;
};

// The whole scenario; returns the process exit status (0 when no step that exists failed).
int32 RunDemoScenario(FHostOutput& Output, FEngineLoop& Loop, const FDemoSettings& Settings);
