// The scenario's party steps: Player 1 makes a party, Player 2 comes in by invitation, they share
// party data, the lead passes to Player 2, and Player 1 leaves. Each step is one transcript line.
#pragma once

#include "SocialSteps.h"

#include <memory>
#include <string>

class FDemoParty;

class FPartySteps
{
public:
	// SecretsFile, when not empty, is where the party's access key and room password are appended
	// (kind, tab, value) for the leak sweep of the end-to-end test.
	FPartySteps(FStepRunner& InRunner, const FDemoUser& InLeader, const FDemoUser& InMember, const FString& InSecretsFile);
	~FPartySteps();

	FStepResult Create();
	FStepResult Invite();
	FStepResult ReceiveAndJoin();
	FStepResult ShareData();
	FStepResult Promote();
	FStepResult LeaderLeaves();

private:
	FStepRunner& Runner;
	FDemoUser Leader;
	FDemoUser Member;
	FString SecretsFile;
	std::unique_ptr<FDemoParty> State;
};
