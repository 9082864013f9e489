// The scenario's cloud file and matchmaking session steps.
#include "SocialStepHelpers.h"
#include "SocialSteps.h"

#include "Interfaces/OnlineSessionInterface.h"
#include "Interfaces/OnlineUserCloudInterface.h"
#include "Misc/App.h"
#include "OnlineFriendsKovo.h"
#include "OnlineSessionInterfaceKovo.h"
#include "OnlineSessionSettings.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineUserCloudKovo.h"

using namespace SocialStepHelpers;

const FName SocialSteps::GameSessionName(TEXT("GameSession"));

namespace
{
// The playlist the server advertises and the players look for.
const FName PlaylistKey(TEXT("PLAYLIST"));
const TCHAR* const Playlist = TEXT("duos");

FString SessionIdOf(const IOnlineSessionPtr& Sessions)
{
	const FNamedOnlineSession* Session = Sessions.IsValid() ? Sessions->GetNamedSession(SocialSteps::GameSessionName) : nullptr;
	return Session && Session->SessionInfo.IsValid() ? Session->SessionInfo->GetSessionId().ToString() : FString();
}

// A join (through a search result or an invite), then the host's registration of the player.
bool JoinAndRegister(FStepRunner& Runner, const FDemoUser& Player, const FDemoUser& Server, const FOnlineSessionSearchResult& Result, bool bWasInvited,
	FString& OutConnect, FStepResult& OutFailure)
{
	const IOnlineSessionPtr Sessions = Player.Kovo->GetSessionInterface();
	const IOnlineSessionPtr Hosted = Server.Kovo->GetSessionInterface();
	struct FJoin
	{
		bool bDone = false;
		EOnJoinSessionCompleteResult::Type Result = EOnJoinSessionCompleteResult::UnknownError;
		FCall Registered;
	};
	const TSharedRef<FJoin> Join = MakeShared<FJoin>();
	const FString PlayerId = IdText(Player);
	FDelegateHandle Joined = Sessions->AddOnJoinSessionCompleteDelegate_Handle(FOnJoinSessionCompleteDelegate::CreateLambda(
		[Join](FName Name, EOnJoinSessionCompleteResult::Type Outcome)
		{
			if (Name == SocialSteps::GameSessionName)
			{
				Join->bDone = true;
				Join->Result = Outcome;
			}
		}));
	FDelegateHandle Registered = Hosted->AddOnRegisterPlayersCompleteDelegate_Handle(FOnRegisterPlayersCompleteDelegate::CreateLambda(
		[Join, PlayerId](FName Name, const FUniqueNetIdRefList& Players, bool bWasSuccessful)
		{
			if (Name == SocialSteps::GameSessionName && Players.ContainsByPredicate([&](const FUniqueNetIdRef& Id) { return Id->ToString() == PlayerId; }))
			{
				Join->Registered = FCall{true, bWasSuccessful, FString()};
			}
		}));
	FOnExit Unbind([&] {
		Sessions->ClearOnJoinSessionCompleteDelegate_Handle(Joined);
		Hosted->ClearOnRegisterPlayersCompleteDelegate_Handle(Registered);
	});
	const bool bStarted = Sessions->JoinSession(0, SocialSteps::GameSessionName, Result);
	if ((!bStarted && !Join->bDone) || Runner.Wait([&] { return Join->bDone; }) == FStepRunner::EWait::TimedOut)
	{
		OutFailure = Runner.FailWithReason("no answer to JoinSession in time");
		return false;
	}
	if (Join->Result != EOnJoinSessionCompleteResult::Success)
	{
		OutFailure = FStepResult::Fail(Printf("JoinSession ended with result %d", static_cast<int32>(Join->Result)));
		return false;
	}
	if (!Sessions->GetResolvedConnectString(SocialSteps::GameSessionName, OutConnect))
	{
		OutFailure = FStepResult::Fail("joined, but the session gives no address to connect to");
		return false;
	}
	// The player connects to the server, which registers the player with the backend.
	return WaitCall(Runner, Hosted->RegisterPlayer(SocialSteps::GameSessionName, *Player.UserId, bWasInvited), Join->Registered, "RegisterPlayer", OutFailure);
}
} // namespace

namespace SocialSteps
{
FStepResult CloudFile(FStepRunner& Runner, const FDemoUser& Player, const FString& FileName)
{
	const IOnlineUserCloudPtr Cloud = Player.Kovo->GetUserCloudInterface();
	if (!Cloud.IsValid())
	{
		return FStepResult::Fail("the subsystem has no user cloud service");
	}
	struct FCloudEvents
	{
		FCall Written;
		FCall Listed;
		FCall Read;
		FCall Usage;
		int64 Used = 0;
	};
	const TSharedRef<FCloudEvents> Events = MakeShared<FCloudEvents>();
	auto ForFile = [FileName](FCall& Call) {
		return [&Call, FileName](bool bWasSuccessful, const FUniqueNetId&, const FString& Name) {
			if (Name.Equals(FileName, ESearchCase::IgnoreCase))
			{
				Call = FCall{true, bWasSuccessful, FString()};
			}
		};
	};
	FDelegateHandle Written = Cloud->AddOnWriteUserFileCompleteDelegate_Handle(FOnWriteUserFileCompleteDelegate::CreateLambda(ForFile(Events->Written)));
	FDelegateHandle Read = Cloud->AddOnReadUserFileCompleteDelegate_Handle(FOnReadUserFileCompleteDelegate::CreateLambda(ForFile(Events->Read)));
	FDelegateHandle Listed = Cloud->AddOnEnumerateUserFilesCompleteDelegate_Handle(FOnEnumerateUserFilesCompleteDelegate::CreateLambda(
		[Events](bool bWasSuccessful, const FUniqueNetId&) { Events->Listed = FCall{true, bWasSuccessful, FString()}; }));
	FDelegateHandle Usage = Cloud->AddOnRequestUsageInfoCompleteDelegate_Handle(FOnRequestUsageInfoCompleteDelegate::CreateLambda(
		[Events](bool bWasSuccessful, const FUniqueNetId&, int64 Used, const TOptional<int64>&)
		{
			Events->Usage = FCall{true, bWasSuccessful, FString()};
			Events->Used = Used;
		}));
	// The completions write to Events by reference: they are unbound before it goes.
	FOnExit Unbind([&] {
		Cloud->ClearOnWriteUserFileCompleteDelegate_Handle(Written);
		Cloud->ClearOnReadUserFileCompleteDelegate_Handle(Read);
		Cloud->ClearOnEnumerateUserFilesCompleteDelegate_Handle(Listed);
		Cloud->ClearOnRequestUsageInfoCompleteDelegate_Handle(Usage);
	});

	// A save game of a few kilobytes with every byte value in it.
	TArray<uint8> Saved;
	for (int32 Index = 0; Index < 4096; ++Index)
	{
		Saved.Add(static_cast<uint8>((Index * 37 + Index / 256) & 0xff));
	}
	const FString ExpectedHash = FOnlineUserCloudKovo::ComputeSHA1String(Saved.GetData(), Saved.Num());
	TArray<uint8> ToWrite = Saved;
	FStepResult Failure;
	if (!WaitCall(Runner, Cloud->WriteUserFile(*Player.UserId, FileName, ToWrite), Events->Written, "WriteUserFile", Failure))
	{
		return Failure;
	}
	Cloud->EnumerateUserFiles(*Player.UserId);
	if (!WaitCall(Runner, true, Events->Listed, "EnumerateUserFiles", Failure))
	{
		return Failure;
	}
	TArray<FCloudFileHeaderEntry> Files;
	Cloud->GetUserFileList(*Player.UserId, Files);
	const FCloudFileHeaderEntry* Header =
		Files.FindByPredicate([&](const FCloudFileHeaderEntry& Entry) { return Entry.DLName.Equals(FileName, ESearchCase::IgnoreCase); });
	if (!Header)
	{
		return FStepResult::Fail(Printf("the backend lists %d files, none of them %s", Files.Num(), Utf8(FileName).c_str()));
	}
	if (Header->FileSize != Saved.Num() || !Header->Hash.Equals(ExpectedHash, ESearchCase::IgnoreCase))
	{
		return FStepResult::Fail(Printf("listed with %d bytes and hash %s; written were %d bytes with hash %s", Header->FileSize, Utf8(Header->Hash).c_str(),
			Saved.Num(), Utf8(ExpectedHash).c_str()));
	}
	// Forgotten here, so that the read must come from the backend.
	Cloud->ClearFile(*Player.UserId, FileName);
	if (!WaitCall(Runner, Cloud->ReadUserFile(*Player.UserId, FileName), Events->Read, "ReadUserFile", Failure))
	{
		return Failure;
	}
	TArray<uint8> Back;
	if (!Cloud->GetFileContents(*Player.UserId, FileName, Back) || Back != Saved)
	{
		return FStepResult::Fail(Printf("read back %d bytes that differ from the %d written", Back.Num(), Saved.Num()));
	}
	if (!WaitCall(Runner, Cloud->RequestUsageInfo(*Player.UserId), Events->Usage, "RequestUsageInfo", Failure))
	{
		return Failure;
	}
	return FStepResult::Pass(Printf("%s: %d bytes written, listed with SHA1 %s, read back identical; %lld bytes of storage used", Utf8(FileName).c_str(),
		Saved.Num(), Utf8(ExpectedHash.Left(12)).c_str(), static_cast<long long>(Events->Used)));
}

FStepResult HostSession(FStepRunner& Runner, const FDemoUser& Server)
{
	const IOnlineSessionPtr Sessions = Server.Kovo->GetSessionInterface();
	if (!Sessions.IsValid())
	{
		return FStepResult::Fail("the subsystem has no session service");
	}
	// A game stamps its build; sessions of other builds are not offered to it.
	if (FApp::GetBuildUniqueId() == 0)
	{
		FApp::SetBuildUniqueId(20261231);
	}
	FOnlineSessionSettings Settings;
	Settings.NumPublicConnections = 4;
	Settings.NumPrivateConnections = 2;
	Settings.bShouldAdvertise = true;
	Settings.bAllowJoinInProgress = true;
	Settings.bIsDedicated = true;
	Settings.bAllowInvites = true;
	Settings.Set(PlaylistKey, FString(Playlist), EOnlineDataAdvertisementType::ViaOnlineService);

	struct FHostEvents
	{
		FCall Created;
		FCall Started;
	};
	const TSharedRef<FHostEvents> Events = MakeShared<FHostEvents>();
	FDelegateHandle Created = Sessions->AddOnCreateSessionCompleteDelegate_Handle(FOnCreateSessionCompleteDelegate::CreateLambda(
		[Events](FName Name, bool bWasSuccessful) { Events->Created = FCall{Name == GameSessionName, bWasSuccessful, FString()}; }));
	FDelegateHandle Started = Sessions->AddOnStartSessionCompleteDelegate_Handle(FOnStartSessionCompleteDelegate::CreateLambda(
		[Events](FName Name, bool bWasSuccessful) { Events->Started = FCall{Name == GameSessionName, bWasSuccessful, FString()}; }));
	FOnExit Unbind([&] {
		Sessions->ClearOnCreateSessionCompleteDelegate_Handle(Created);
		Sessions->ClearOnStartSessionCompleteDelegate_Handle(Started);
	});
	FStepResult Failure;
	if (!WaitCall(Runner, Sessions->CreateSession(0, GameSessionName, Settings), Events->Created, "CreateSession", Failure) ||
		!WaitCall(Runner, Sessions->StartSession(GameSessionName), Events->Started, "StartSession", Failure))
	{
		return Failure;
	}
	const FString SessionId = SessionIdOf(Sessions);
	if (SessionId.IsEmpty())
	{
		return FStepResult::Fail("the session was created but has no backend id");
	}
	FString Connect;
	Sessions->GetResolvedConnectString(GameSessionName, Connect);
	return FStepResult::Pass(Printf("session %s (playlist %s, 4 public and 2 private slots) created and started; players connect to %s", Utf8(SessionId).c_str(),
		Utf8(Playlist).c_str(), Connect.IsEmpty() ? "(no address)" : Utf8(Connect).c_str()));
}

FStepResult FindAndJoin(FStepRunner& Runner, const FDemoUser& Player, const FDemoUser& Server)
{
	const IOnlineSessionPtr Sessions = Player.Kovo->GetSessionInterface();
	if (!Sessions.IsValid())
	{
		return FStepResult::Fail("the subsystem has no session service");
	}
	const FString Wanted = SessionIdOf(Server.Kovo->GetSessionInterface());
	const TSharedRef<FOnlineSessionSearch> Search = MakeShared<FOnlineSessionSearch>();
	Search->MaxSearchResults = 10;
	Search->QuerySettings.Set(SEARCH_KEY_DEDICATED_ONLY, true, EOnlineComparisonOp::Equals);
	Search->QuerySettings.Set(SEARCH_KEY_MIN_SLOTS_AVAILABLE, 1, EOnlineComparisonOp::GreaterThanEquals);
	Search->QuerySettings.Set(PlaylistKey, FString(Playlist), EOnlineComparisonOp::Equals);
	const FCallRef Found = MakeShared<FCall>();
	FDelegateHandle Handle = Sessions->AddOnFindSessionsCompleteDelegate_Handle(FOnFindSessionsCompleteDelegate::CreateLambda(
		[Found](bool bWasSuccessful) { *Found = FCall{true, bWasSuccessful, FString()}; }));
	FOnExit Unbind([&] { Sessions->ClearOnFindSessionsCompleteDelegate_Handle(Handle); });
	FStepResult Failure;
	if (!WaitCall(Runner, Sessions->FindSessions(0, Search), *Found, "FindSessions", Failure))
	{
		return Failure;
	}
	const FOnlineSessionSearchResult* Result =
		Search->SearchResults.FindByPredicate([&](const FOnlineSessionSearchResult& Entry) { return Entry.GetSessionIdStr() == Wanted; });
	if (!Result)
	{
		return FStepResult::Fail(Printf("the search found %d sessions, not the server's %s", Search->SearchResults.Num(), Utf8(Wanted).c_str()));
	}
	const FOnlineSessionSearchResult Chosen = *Result;
	FString Connect;
	if (!JoinAndRegister(Runner, Player, Server, Chosen, false, Connect, Failure))
	{
		return Failure;
	}
	return FStepResult::Pass(Printf("found %d session(s) of playlist %s, joined %s at %s; the server registered %s", Search->SearchResults.Num(), Utf8(Playlist).c_str(),
		Utf8(Wanted).c_str(), Utf8(Connect).c_str(), Utf8(Player.DisplayName).c_str()));
}

FStepResult FindFriendSession(FStepRunner& Runner, const FDemoUser& Seeker, const FDemoUser& Friend, const FDemoUser& Server)
{
	const IOnlineSessionPtr Sessions = Seeker.Kovo->GetSessionInterface();
	if (!Sessions.IsValid())
	{
		return FStepResult::Fail("the subsystem has no session service");
	}
	const FString Wanted = SessionIdOf(Server.Kovo->GetSessionInterface());
	struct FFound : FCall
	{
		FString SessionId;
	};
	const TSharedRef<FFound> Found = MakeShared<FFound>();
	FDelegateHandle Handle = Sessions->AddOnFindFriendSessionCompleteDelegate_Handle(0, FOnFindFriendSessionCompleteDelegate::CreateLambda(
		[Found](int32, bool bWasSuccessful, const FOnlineSessionSearchResult& Result)
		{
			Found->bDone = true;
			Found->bOk = bWasSuccessful;
			Found->SessionId = Result.GetSessionIdStr();
		}));
	FOnExit Unbind([&] { Sessions->ClearOnFindFriendSessionCompleteDelegate_Handle(0, Handle); });
	FStepResult Failure;
	if (!WaitCall(Runner, Sessions->FindFriendSession(0, *Friend.UserId), *Found, "FindFriendSession", Failure))
	{
		return Failure;
	}
	if (Found->SessionId != Wanted)
	{
		return FStepResult::Fail("the friend look-up found session " + Utf8(Found->SessionId) + "; the server hosts " + Utf8(Wanted));
	}
	return FStepResult::Pass(Utf8(Friend.DisplayName) + " plays in session " + Utf8(Wanted));
}

FStepResult InviteToSession(FStepRunner& Runner, const FDemoUser& Inviter, const FDemoUser& Invitee, const FDemoUser& Server)
{
	const IOnlineSessionPtr From = Inviter.Kovo->GetSessionInterface();
	const IOnlineSessionPtr To = Invitee.Kovo->GetSessionInterface();
	if (!From.IsValid() || !To.IsValid())
	{
		return FStepResult::Fail("the subsystem has no session service");
	}
	struct FInvite
	{
		bool bReceived = false;
		FString FromId;
		FOnlineSessionSearchResult Result;
	};
	const TSharedRef<FInvite> Invite = MakeShared<FInvite>();
	FDelegateHandle Handle = To->AddOnSessionInviteReceivedDelegate_Handle(FOnSessionInviteReceivedDelegate::CreateLambda(
		[Invite](const FUniqueNetId&, const FUniqueNetId& FromId, const FString&, const FOnlineSessionSearchResult& Result)
		{
			Invite->bReceived = true;
			Invite->FromId = FromId.ToString();
			Invite->Result = Result;
		}));
	FOnExit Unbind([&] { To->ClearOnSessionInviteReceivedDelegate_Handle(Handle); });
	// The call reports nothing either way: the invite's arrival is the outcome.
	From->SendSessionInviteToFriend(0, GameSessionName, *Invitee.UserId);
	if (Runner.Wait([&] { return Invite->bReceived; }) == FStepRunner::EWait::TimedOut)
	{
		return Runner.FailWithReason("the invite never reached " + Utf8(Invitee.DisplayName) + " over XMPP");
	}
	const FString Wanted = SessionIdOf(Server.Kovo->GetSessionInterface());
	if (Invite->FromId != IdText(Inviter) || Invite->Result.GetSessionIdStr() != Wanted)
	{
		return FStepResult::Fail("the invite names another inviter or another session");
	}
	FString Connect;
	FStepResult Failure;
	const FOnlineSessionSearchResult Result = Invite->Result;
	if (!JoinAndRegister(Runner, Invitee, Server, Result, true, Connect, Failure))
	{
		return Failure;
	}
	return FStepResult::Pass(Printf("the invite from %s arrived over XMPP; %s joined through it at %s and the server registered the invited player",
		Utf8(Inviter.DisplayName).c_str(), Utf8(Invitee.DisplayName).c_str(), Utf8(Connect).c_str()));
}

FStepResult RecentPlayers(FStepRunner& Runner, const FDemoUser& Player, const FDemoUser& Other)
{
	const FOnlineFriendsKovoPtr Friends = Player.Kovo->GetKovoFriendsService();
	if (!Friends.IsValid())
	{
		return FStepResult::Fail("the subsystem has no friends service");
	}
	const FString Namespace = TEXT("vostrel");
	const FCallRef Queried = MakeShared<FCall>();
	FDelegateHandle Handle = Friends->AddOnQueryRecentPlayersCompleteDelegate_Handle(FOnQueryRecentPlayersCompleteDelegate::CreateLambda(
		[Queried](const FUniqueNetId&, const FString&, bool bWasSuccessful, const FString& Error) { *Queried = FCall{true, bWasSuccessful, Error}; }));
	FOnExit Unbind([&] { Friends->ClearOnQueryRecentPlayersCompleteDelegate_Handle(Handle); });
	FStepResult Failure;
	if (!WaitCall(Runner, Friends->QueryRecentPlayers(*Player.UserId, Namespace), *Queried, "QueryRecentPlayers", Failure))
	{
		return Failure;
	}
	TArray<TSharedRef<FOnlineRecentPlayer>> Recent;
	Friends->GetRecentPlayers(*Player.UserId, Namespace, Recent);
	const FString OtherId = IdText(Other);
	const TSharedRef<FOnlineRecentPlayer>* Found =
		Recent.FindByPredicate([&](const TSharedRef<FOnlineRecentPlayer>& Entry) { return Entry->GetUserId()->ToString() == OtherId; });
	if (!Found)
	{
		return FStepResult::Fail(Printf("%d recent players, %s not among them", Recent.Num(), Utf8(Other.DisplayName).c_str()));
	}
	return FStepResult::Pass(Printf("%d recent player(s): %s, last seen %s", Recent.Num(), Utf8(Other.DisplayName).c_str(),
		Utf8((*Found)->GetLastSeen().ToIso8601()).c_str()));
}

FStepResult SessionHeartbeat(FStepRunner& Runner, const FDemoUser& Server)
{
	const IOnlineSessionPtr Interface = Server.Kovo->GetSessionInterface();
	// The subsystem's own session service: its named sessions carry the heartbeat's bookkeeping.
	FOnlineSessionKovo* Sessions = static_cast<FOnlineSessionKovo*>(Interface.Get());
	if (!Sessions || !Sessions->GetNamedSessionKovo(GameSessionName))
	{
		return FStepResult::Fail("the server hosts no session");
	}
	// A success moves the last beat's time on to its answer; a failure counts itself.
	const double Before = Sessions->GetNamedSessionKovo(GameSessionName)->LastHeartbeatTime;
	auto Answered = [&] {
		const FNamedOnlineSessionKovo* Current = Sessions->GetNamedSessionKovo(GameSessionName);
		return !Current || Current->LastHeartbeatTime > Before || Current->HeartbeatFailureCount > 0;
	};
	const double Start = FPlatformTime::Seconds();
	// The beat comes once per interval: the wait may take that long on top of the step's time.
	if (Runner.Wait(Answered, HeartbeatInterval) == FStepRunner::EWait::TimedOut)
	{
		return FStepResult::Fail(Printf("no heartbeat answered within the interval of %.0f s", HeartbeatInterval));
	}
	const FNamedOnlineSessionKovo* Session = Sessions->GetNamedSessionKovo(GameSessionName);
	if (!Session)
	{
		return FStepResult::Fail("the session went away while its heartbeat was due");
	}
	if (Session->HeartbeatFailureCount > 0)
	{
		return FStepResult::Fail(Printf("the backend refused the heartbeat (%d failure(s))", Session->HeartbeatFailureCount));
	}
	return FStepResult::Pass(Printf("the backend answered the session's heartbeat after %.1f s of waiting for it", FPlatformTime::Seconds() - Start));
}

FStepResult CloseSession(FStepRunner& Runner, const FDemoUser& Server, FString& OutSessionId)
{
	const IOnlineSessionPtr Sessions = Server.Kovo->GetSessionInterface();
	const FString SessionId = SessionIdOf(Sessions);
	if (SessionId.IsEmpty())
	{
		return FStepResult::Fail("the server hosts no session");
	}
	struct FClose
	{
		FCall Ended;
		FCall Destroyed;
	};
	const TSharedRef<FClose> Close = MakeShared<FClose>();
	FDelegateHandle Ended = Sessions->AddOnEndSessionCompleteDelegate_Handle(FOnEndSessionCompleteDelegate::CreateLambda(
		[Close](FName Name, bool bWasSuccessful) { Close->Ended = FCall{Name == GameSessionName, bWasSuccessful, FString()}; }));
	FDelegateHandle Destroyed = Sessions->AddOnDestroySessionCompleteDelegate_Handle(FOnDestroySessionCompleteDelegate::CreateLambda(
		[Close](FName Name, bool bWasSuccessful) { Close->Destroyed = FCall{Name == GameSessionName, bWasSuccessful, FString()}; }));
	FOnExit Unbind([&] {
		Sessions->ClearOnEndSessionCompleteDelegate_Handle(Ended);
		Sessions->ClearOnDestroySessionCompleteDelegate_Handle(Destroyed);
	});
	FStepResult Failure;
	if (!WaitCall(Runner, Sessions->EndSession(GameSessionName), Close->Ended, "EndSession", Failure) ||
		!WaitCall(Runner, Sessions->DestroySession(GameSessionName), Close->Destroyed, "DestroySession", Failure))
	{
		return Failure;
	}
	if (Sessions->GetNamedSession(GameSessionName))
	{
		return FStepResult::Fail("the session is still held after it was destroyed");
	}
	OutSessionId = SessionId;
	return FStepResult::Pass("session " + Utf8(SessionId) + " ended and destroyed");
}

FStepResult SessionGone(FStepRunner& Runner, const FDemoUser& Player, const FString& SessionId)
{
	const IOnlineSessionPtr Looker = Player.Kovo->GetSessionInterface();
	struct FLookup : FCall
	{
		bool bFound = false;
	};
	const TSharedRef<FLookup> Lookup = MakeShared<FLookup>();
	const FUniqueNetIdString SessionNetId(SessionId);
	const bool bStarted = Looker->FindSessionById(*Player.UserId, SessionNetId, *Player.UserId, FOnSingleSessionResultCompleteDelegate::CreateLambda(
		[Lookup](int32, bool bWasSuccessful, const FOnlineSessionSearchResult& Result)
		{
			Lookup->bDone = true;
			Lookup->bOk = true;
			Lookup->bFound = bWasSuccessful && Result.IsValid();
		}));
	FStepResult Failure;
	if (!WaitCall(Runner, bStarted, *Lookup, "FindSessionById", Failure))
	{
		return Failure;
	}
	if (Lookup->bFound)
	{
		return FStepResult::Fail("the backend still knows session " + Utf8(SessionId) + " after it was destroyed");
	}
	return FStepResult::Pass("a look-up of session " + Utf8(SessionId) + " finds nothing");
}
} // namespace SocialSteps
