// The session tests' fixture: a started subsystem whose session service talks plain HTTP
// through libcurl to the loopback backend, under the manual clock, with local user 0 logged in.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CoreMinimal.h"
#include "EnginePump.h"
#include "KovoRequestTestFixtures.h"
#include "LogCapture.h"
#include "LoopbackBackend.h"
#include "ManualClock.h"
#include "OnlineSessionInterfaceKovo.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoTestAccess.h"
#include "VoiceInterfaceImpl.h"

namespace KovoSessionTests
{
using KovoRequestTests::Utf8;

inline constexpr const TCHAR* HostAccount = TEXT("host-account");
// The user's and the server's tokens have different texts, so a test can tell which one a request
// carried. TearDown searches the log for both.
inline constexpr const TCHAR* HostToken = TEXT("host-token-5ecre7");
inline constexpr const TCHAR* ServerToken = TEXT("server-token-5ecre7");
inline const std::string SessionPath = "/qo/api/matchmaking/session";

/** The service's answer to a create: the session document as it stores it. */
inline std::string CreatedSessionJson(const std::string& Id, const std::string& OwnerId, const std::string& Address = "2130706433", int Port = 7777)
{
	// The address is an IPv4 number in decimal, sent as a string: 2130706433 is 0x7F000001, or
	// 127.0.0.1. The search tests edit this document by searching for exact pieces of its text, so
	// changing the spacing or a default value here breaks them. Ids are inserted without JSON
	// escaping.
	return "{\"id\":\"" + Id + "\",\"ownerId\":\"" + OwnerId + "\",\"ownerName\":\"Host\",\"serverName\":\"Host\","
		"\"maxPublicPlayers\":4,\"maxPrivatePlayers\":0,\"shouldAdvertise\":true,\"allowJoinInProgress\":true,\"isDedicated\":false,"
		"\"usesStats\":false,\"allowInvites\":true,\"usesPresence\":false,\"allowJoinViaPresence\":false,"
		"\"allowJoinViaPresenceFriendsOnly\":false,\"buildUniqueId\":\"0\",\"attributes\":{},\"serverAddress\":\"" + Address +
		"\",\"serverPort\":" + std::to_string(Port) + ",\"openPrivatePlayers\":0,\"openPublicPlayers\":4,\"publicPlayers\":[],\"privatePlayers\":[]}";
}

class FSessionKovoTest : public KovoRequestTests::FKovoSubsystemTest
{
protected:
	void SetUp() override
	{
		// Set before the base SetUp so that lines logged during start-up are captured too. The
		// most detailed level also gives the token check in TearDown the most text to search.
		Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::VeryVerbose);
		KovoRequestTests::FKovoSubsystemTest::SetUp();
		Sessions = StaticCastSharedPtr<FOnlineSessionKovo>(Subsystem->GetSessionInterface());
		ASSERT_TRUE(Sessions.IsValid());
		Identity->AddLoggedInUser(0, HostAccount, HostToken);
		Identity->SetClientToken(ClientId, ServerToken, EAuthTokenState::Valid);
		Subsystem->Tick(0.0f);
		// A request that a test has not scripted gets an empty JSON object and status 200 instead
		// of an error.
		Backend.SetDefaultReply(FLoopbackReply::Json(200, "{}"));
		RecordDelegates();
	}

	void TearDown() override
	{
		// Lets outstanding requests finish while the session interface and the delegates' targets
		// still exist. The reference to Sessions is then dropped before the base class takes the
		// subsystem down.
		PumpUntil([this] { return RequestsInRetryManager() == 0; });
		Sessions.Reset();
		KovoRequestTests::FKovoSubsystemTest::TearDown();
		// Runs after the base TearDown, so lines logged during shutdown are searched as well.
		EXPECT_FALSE(Log.GetText().Contains(HostToken, ESearchCase::CaseSensitive));
		EXPECT_FALSE(Log.GetText().Contains(ServerToken, ESearchCase::CaseSensitive));
	}

	/** Frames of the engine loop and the subsystem until Condition holds; the clock stands still. */
	bool PumpUntil(const std::function<bool()>& Condition)
	{
		return KovoTesting::PumpUntil(
			[&] {
				// The tick comes before the test of the condition, so at least one frame runs even
				// if the condition already holds.
				Subsystem->Tick(0.0f);
				return Condition();
			},
			KovoTesting::DefaultPumpTimeoutSeconds, 0.0);
	}

	uint32 RequestsInRetryManager()
	{
		uint32 Count = 0;
		// Asking for the count also drives the retry manager one step, so this is not a plain
		// query.
		RetryManager().Update(&Count);
		return Count;
	}

	/** Waits until no task of the session is pending (its last one has finalised). */
	bool WaitForSessionIdle(FName Name)
	{
		return PumpUntil([this, Name] {
			// Looked up again every frame because the session may be removed meanwhile. A missing
			// session counts as idle, so a caller that needs it must check for it afterwards.
			const FNamedOnlineSessionKovo* Session = Sessions->GetNamedSessionKovo(Name);
			return Session == nullptr || Session->PendingOperationCount == 0;
		});
	}

	bool WaitForEvent(const FString& Event)
	{
		// Searches the whole history, so an event recorded earlier satisfies it at once. To wait
		// for a repeat, clear Events first or wait for a count.
		return PumpUntil([this, Event] { return Events.Contains(Event); });
	}

	/** Settings of a small advertised backend match. */
	static FOnlineSessionSettings MatchSettings()
	{
		FOnlineSessionSettings Settings;
		Settings.NumPublicConnections = 4;
		Settings.bShouldAdvertise = true;
		Settings.bAllowJoinInProgress = true;
		Settings.bAllowInvites = true;
		return Settings;
	}

	/** A backend session created and answered as Id, with its first registration done. */
	FNamedOnlineSessionKovo* CreateHostedSession(FName Name, const std::string& Id, const std::string& OwnerId = Utf8(HostAccount))
	{
		// Both replies are in place before CreateSession, because the player registration follows
		// the create without the test having a say. Id goes into the path as it is, so it must not
		// need URL escaping.
		Backend.QueueReply("POST", SessionPath, FLoopbackReply::Json(200, CreatedSessionJson(Id, OwnerId)));
		Backend.SetReply("POST", SessionPath + "/" + Id + "/players",
			FLoopbackReply::Json(200, "{\"publicPlayers\":[\"" + Utf8(HostAccount) + "\"],\"privatePlayers\":[],\"openPublicPlayers\":3,\"openPrivatePlayers\":0}"));
		EXPECT_TRUE(Sessions->CreateSession(0, Name, MatchSettings()));
		// EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
		// failure the code runs on and the result may be null.
		EXPECT_TRUE(WaitForEvent(FString::Printf(TEXT("Create %s 1"), *Name.ToString())));
		EXPECT_TRUE(WaitForSessionIdle(Name));
		return Sessions->GetNamedSessionKovo(Name);
	}

	std::vector<FLoopbackRequest> RequestsTo(const std::string& Method, const std::string& Path) const
	{
		std::vector<FLoopbackRequest> Result;
		for (const FLoopbackRequest& Request : Backend.GetRequests())
		{
			// The path is compared without its query string, which the request holds in a separate
			// field. Method and path must match exactly, so an escaped slash has to be written as
			// %2F.
			if (Request.Method == Method && Request.Path == Path)
			{
				Result.push_back(Request);
			}
		}
		return Result;
	}

	// Turns each completion into one line of text, such as "Create Game 1", in the order of
	// arrival. Tests compare these texts literally, so a changed format changes their
	// expectations.
	void RecordDelegates()
	{
		Sessions->AddOnCreateSessionCompleteDelegate_Handle(FOnCreateSessionCompleteDelegate::CreateLambda(
			[this](FName Name, bool bOk) { Events.Add(FString::Printf(TEXT("Create %s %d"), *Name.ToString(), bOk ? 1 : 0)); }));
		Sessions->AddOnStartSessionCompleteDelegate_Handle(FOnStartSessionCompleteDelegate::CreateLambda(
			[this](FName Name, bool bOk) { Events.Add(FString::Printf(TEXT("Start %s %d"), *Name.ToString(), bOk ? 1 : 0)); }));
		Sessions->AddOnUpdateSessionCompleteDelegate_Handle(FOnUpdateSessionCompleteDelegate::CreateLambda(
			[this](FName Name, bool bOk) { Events.Add(FString::Printf(TEXT("Update %s %d"), *Name.ToString(), bOk ? 1 : 0)); }));
		Sessions->AddOnEndSessionCompleteDelegate_Handle(FOnEndSessionCompleteDelegate::CreateLambda(
			[this](FName Name, bool bOk) { Events.Add(FString::Printf(TEXT("End %s %d"), *Name.ToString(), bOk ? 1 : 0)); }));
		Sessions->AddOnDestroySessionCompleteDelegate_Handle(FOnDestroySessionCompleteDelegate::CreateLambda(
			[this](FName Name, bool bOk) { Events.Add(FString::Printf(TEXT("Destroy %s %d"), *Name.ToString(), bOk ? 1 : 0)); }));
		Sessions->AddOnRegisterPlayersCompleteDelegate_Handle(FOnRegisterPlayersCompleteDelegate::CreateLambda(
			[this](FName Name, const FUniqueNetIdRefList& Players, bool bOk) { Events.Add(PlayersEvent(TEXT("Register"), Name, Players, bOk)); }));
		Sessions->AddOnUnregisterPlayersCompleteDelegate_Handle(FOnUnregisterPlayersCompleteDelegate::CreateLambda(
			[this](FName Name, const FUniqueNetIdRefList& Players, bool bOk) { Events.Add(PlayersEvent(TEXT("Unregister"), Name, Players, bOk)); }));
	}

	// For example, players a and b registered in Game give "Register Game [a,b] 1".
	static FString PlayersEvent(const TCHAR* Kind, FName Name, const FUniqueNetIdRefList& Players, bool bOk)
	{
		TArray<FString> Ids;
		for (const FUniqueNetIdRef& Player : Players)
		{
			Ids.Add(Player->ToString());
		}
		return FString::Printf(TEXT("%s %s [%s] %d"), Kind, *Name.ToString(), *FString::Join(Ids, TEXT(",")), bOk ? 1 : 0);
	}

	static FUniqueNetIdRefList Ids(std::initializer_list<const TCHAR*> Texts)
	{
		FUniqueNetIdRefList Result;
		for (const TCHAR* Text : Texts)
		{
			Result.Add(MakeShared<FUniqueNetIdString>(Text));
		}
		return Result;
	}

	// One string with a line per event, so that a failed comparison shows the whole sequence.
	std::string EventLog() const { return Utf8(FString::Join(Events, TEXT("\n"))); }

	KovoTesting::FScopedManualClock Clock;
	FOnlineSessionKovoPtr Sessions;
	// Derived fixtures add their own events to the same list, which keeps the order across
	// different kinds of completion.
	TArray<FString> Events;
};
} // namespace KovoSessionTests
