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
// A creates a room (kept closed by Password when one is given), B joins it, and a line from A
// reaches B.
FStepResult RoomChat(FStepRunner& Runner, const FDemoUser& A, const FDemoUser& B, const FString& RoomId, const FString& Password);
// A line from B reaches A directly.
FStepResult PrivateChat(FStepRunner& Runner, const FDemoUser& From, const FDemoUser& To);
// From sends To a message through the backend's inbox; To lists, reads and deletes it.
FStepResult InboxMessage(FStepRunner& Runner, const FDemoUser& From, const FDemoUser& To);
// Player blocks the account named OtherName (looked up by name), finds it on the block list read
// back from the backend, and unblocks it.
FStepResult BlockAndUnblock(FStepRunner& Runner, const FDemoUser& Player, const FString& OtherName);

// Writes a file to the player's cloud storage, finds it listed with the hash of its bytes, and
// reads it back from the backend.
FStepResult CloudFile(FStepRunner& Runner, const FDemoUser& Player, const FString& FileName);

// Owner makes an invite-only group in Namespace and invites Member, who finds the invitation
// and accepts it; the roster and Member's memberships then name both.
FStepResult FormGroup(FStepRunner& Runner, const FDemoUser& Owner, const FDemoUser& Member, const FString& Namespace);

// The name of the scenario's matchmaking session on every instance.
extern const FName GameSessionName;
// The server creates and starts an advertised dedicated session.
FStepResult HostSession(FStepRunner& Runner, const FDemoUser& Server);
// Player searches the matchmaking service, finds the server's session and joins it; the server
// registers the player, as a game server does once the player connects.
FStepResult FindAndJoin(FStepRunner& Runner, const FDemoUser& Player, const FDemoUser& Server);
// Seeker finds the session that Friend plays in through the friend look-up.
FStepResult FindFriendSession(FStepRunner& Runner, const FDemoUser& Seeker, const FDemoUser& Friend, const FDemoUser& Server);
// Inviter invites Invitee into the session; the invite arrives over XMPP, the invitee joins
// through it and the server registers the invitee.
FStepResult InviteToSession(FStepRunner& Runner, const FDemoUser& Inviter, const FDemoUser& Invitee, const FDemoUser& Server);
// Player's recent players, as the backend keeps them from the session, name Other.
FStepResult RecentPlayers(FStepRunner& Runner, const FDemoUser& Player, const FDemoUser& Other);
// The server's session heartbeat is answered by the backend (it comes once per interval).
FStepResult SessionHeartbeat(FStepRunner& Runner, const FDemoUser& Server);
// The server ends and destroys its session, whose id goes to OutSessionId.
FStepResult CloseSession(FStepRunner& Runner, const FDemoUser& Server, FString& OutSessionId);
// Player's look-up of the session SessionId finds nothing.
FStepResult SessionGone(FStepRunner& Runner, const FDemoUser& Player, const FString& SessionId);
} // namespace SocialSteps
