// The scenario's social steps: friends and presence, chat, block list and recent players, the
// message inbox, a cloud file, groups, and a matchmaking session that the server hosts and a
// player joins. Each returns the outcome of one transcript line.
#pragma once

#include "DemoScenario.h"

#include "CoreMinimal.h"
#include "OnlineSubsystemTypes.h"

class FOnlineSubsystemKovo;

// One logged-in instance as the social steps see it.
struct FDemoUser
{
	FOnlineSubsystemKovo* Kovo = nullptr;
	FUniqueNetIdPtr UserId;
	FString DisplayName;
};

namespace SocialSteps
{
// Inviter invites, the invitee sees the invitation arrive over XMPP and accepts, and both lists
// name the other as an accepted friend.
FStepResult BecomeFriends(FStepRunner& Runner, const FDemoUser& Inviter, const FDemoUser& Invitee);
// Each sets a status and sees the other's arrive.
FStepResult SeePresence(FStepRunner& Runner, const FDemoUser& A, const FDemoUser& B);
// A creates a room, B joins it, and a line from A reaches B.
FStepResult RoomChat(FStepRunner& Runner, const FDemoUser& A, const FDemoUser& B, const FString& RoomId);
// A line from B reaches A directly.
FStepResult PrivateChat(FStepRunner& Runner, const FDemoUser& From, const FDemoUser& To);
// Player blocks the account named OtherName (looked up by name), finds it on the block list read
// back from the backend, and unblocks it.
FStepResult BlockAndUnblock(FStepRunner& Runner, const FDemoUser& Player, const FString& OtherName);
} // namespace SocialSteps
