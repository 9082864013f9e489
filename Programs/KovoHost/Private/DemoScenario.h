// The demo scenario: two players and a dedicated server against the local backend and XMPP
// server, step by step, each step bounded in time and reported on one transcript line.
#pragma once

#include "CoreMinimal.h"

#include <functional>
#include <string>
#include <vector>

class FHostOutput;
class FEngineLoop;

struct FDemoSettings
{
	// Seconds any one step may wait for the backend, the XMPP server or the plug-in.
	double StepTimeoutSeconds = 20.0;
};

enum class EStepOutcome
{
	Passed,
	Failed,
	// The plug-in lacks the code for this step (or for a step it needs).
	NotBuilt,
	// A step it needs failed.
	Blocked,
};

struct FStepResult
{
	EStepOutcome Outcome = EStepOutcome::Passed;
	std::string Detail;

	static FStepResult Pass(std::string InDetail = std::string()) { return {EStepOutcome::Passed, std::move(InDetail)}; }
	static FStepResult Fail(std::string InDetail) { return {EStepOutcome::Failed, std::move(InDetail)}; }
	static FStepResult NotBuilt(std::string InDetail) { return {EStepOutcome::NotBuilt, std::move(InDetail)}; }
};

// Runs the steps in order, prints them, and counts the outcomes.
class FStepRunner
{
public:
	using FStepHandle = int32;

	FStepRunner(FHostOutput& InOutput, FEngineLoop& InLoop, const FDemoSettings& InSettings);

	// Runs Body unless a step in Needs did not pass. Body's waits go through Wait.
	FStepHandle Run(const std::string& Name, const std::vector<FStepHandle>& Needs, const std::function<FStepResult()>& Body);
	EStepOutcome GetOutcome(FStepHandle Step) const { return Steps[Step].Outcome; }
	bool Passed(FStepHandle Step) const { return Steps[Step].Outcome == EStepOutcome::Passed; }

	enum class EWait
	{
		Done,
		TimedOut,
	};
	// Ticks the engine until Condition holds or the step's time is up. When an operation refuses
	// as not built yet, the wait ends a little later instead of running out the whole timeout.
	// BudgetSeconds: how long what is awaited may itself take by design (a retry schedule, an
	// interval), on top of the step's time.
	EWait Wait(const std::function<bool()>& Condition, double BudgetSeconds = 0.0);
	// Ticks the engine for a few frames (to let completions and removals land).
	void Settle(double Seconds);

	// A failed wait or refusal: not built when an operation said so during the step.
	FStepResult FailOrNotBuilt(const std::string& Detail) const;

	int32 Count(EStepOutcome Outcome) const;
	void PrintSummary() const;

private:
	struct FStepRecord
	{
		std::string Name;
		EStepOutcome Outcome = EStepOutcome::Passed;
	};

	FHostOutput& Output;
	FEngineLoop& Loop;
	FDemoSettings Settings;
	std::vector<FStepRecord> Steps;
	double ScenarioStart = 0.0;
	int32 NotImplementedAtStepStart = 0;
};

// The whole scenario; returns the process exit status (0 when no step that exists failed).
int32 RunDemoScenario(FHostOutput& Output, FEngineLoop& Loop, const FDemoSettings& Settings);
