// The subsystem's tick with every service made and nothing to do: what each frame of a game
// that is not talking to the backend pays. Limits: 2 us per tick and no heap block at all.
// For scale, the same with one logged-in user whose one request has completed (no limit). Then
// the busy idle frame, with the same limits: a subsystem with XMPP on, two users logged in, each
// with an XMPP session on a real chat server (prosody) and a STOMP connection to a real broker
// (RabbitMQ), a party the first user leads, a hosted session advertised on the LAN beacon,
// nothing happening. A frame there is
// the core ticker (the HTTP, XMPP and STOMP modules hand their events to the game thread in it)
// and the subsystem's tick; the subsystem's tick alone is shown for scale.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <memory>

#include "BaseServiceKovo.h"
#include "BenchmarkSubsystem.h"
#include "BenchmarkSummary.h"
#include "CoreMinimal.h"
#include "HeapCounter.h"
#include "OnlineHttpRequestKovo.h"
#include "OnlineIdentityKovo.h"
#include "Interfaces/OnlineSessionInterface.h"
#include "OnlinePartyKovo.h"
#include "IStompClient.h"
#include "OnlineStompConnectionManagerKovo.h"
#include "StompBrokerFixture.h"
#include "StompModule.h"
#include "XmppConnection.h"
#include "XmppModule.h"
#include "XmppServerFixture.h"

using namespace KovoBench;

namespace
{
constexpr double TickLimitSeconds = 2e-6;
constexpr int32 CountedTicks = 100000;

FOnlineSubsystemKovoPtr Subsystem;

// Runs frames until no request has been in flight for a while (start-up may send some).
bool SettleUntilIdle()
{
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	int32 QuietFrames = 0;
	while (QuietFrames < 200)
	{
		if (std::chrono::steady_clock::now() > Deadline)
		{
			return false;
		}
		TickEngine();
		Subsystem->Tick(0.016f);
		QuietFrames = GetHttpRequestsInFlight() == 0 ? QuietFrames + 1 : 0;
		std::this_thread::sleep_for(std::chrono::microseconds(500));
	}
	return true;
}

// Heap blocks that CountedTicks ticks (or whole frames) allocate on the game thread, as
// "per tick (total)".
std::string CountAllocations(int64_t& OutTotal, bool bWholeFrames = false)
{
	Heap::Open(Heap::EScope::CallingThread);
	for (int32 Index = 0; Index < CountedTicks; ++Index)
	{
		if (bWholeFrames)
		{
			TickEngine();
		}
		Subsystem->Tick(0.016f);
	}
	OutTotal = Heap::Close().Allocations;
	char PerTick[64];
	std::snprintf(PerTick, sizeof(PerTick), "%.3f (%lld in %d ticks)", static_cast<double>(OutTotal) / CountedTicks,
		static_cast<long long>(OutTotal), CountedTicks);
	return PerTick;
}

// A user as after a login: an account with a valid token that needs no check for an hour.
TSharedPtr<FUserOnlineAccountKovo> AddLoggedInUser(int32 LocalUserNum, const FString& AccountId)
{
	const FOnlineIdentityKovoPtr Identity = Subsystem->GetKovoIdentityService();
	Identity->AddUserAccount(LocalUserNum, AccountId, FString::Printf(TEXT("bench-idle-access-token-%d-0123456789abcdef"), LocalUserNum));
	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(AccountId));
	if (Account.IsValid())
	{
		Account->UserToken.State = EAuthTokenState::Valid;
		Account->UserToken.ExpiresIn = 3600.0;
		Account->UserToken.VerifyTimer = 3600.0;
	}
	return Account;
}

// A user as after a login, with one request of theirs gone through the queue.
bool LogInOneUserWithOneRequest()
{
	const FGameServiceKovoPtr Service = Subsystem->GetKovoGameService();
	const TSharedPtr<FUserOnlineAccountKovo> Account = AddLoggedInUser(0, TEXT("7a6b5c4d3e2f10a9b8c7d6e5f4a3b2c1"));
	if (!Account.IsValid() || !Service.IsValid())
	{
		return false;
	}

	bool bDone = false;
	const TSharedRef<FOnlineHttpRequest> Request = Service->CreateOnlineHttpRequest();
	Request->SetURL(Service->GetBaseUrl() + TEXT("/idle/profile"));
	Request->SetVerb(TEXT("GET"));
	Request->OnProcessRequestComplete().BindLambda([&bDone](FHttpRequestPtr, FHttpResponsePtr, bool) { bDone = true; });
	FString Error;
	if (!Subsystem->ProcessRequestAsUser(*Service, *Account->UserId, Request, Error))
	{
		return false;
	}
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (!bDone && std::chrono::steady_clock::now() < Deadline)
	{
		TickEngine();
		Subsystem->Tick(0.016f);
	}
	return bDone && SettleUntilIdle();
}

void BM_IdleTick(benchmark::State& State)
{
	for (auto _ : State)
	{
		benchmark::DoNotOptimize(Subsystem->Tick(0.016f));
	}
}

bool bOneUserReady = false;

void BM_IdleTickOneUser(benchmark::State& State)
{
	if (!bOneUserReady)
	{
		bOneUserReady = LogInOneUserWithOneRequest();
		if (!bOneUserReady)
		{
			State.SkipWithError("could not log the user in");
			return;
		}
		int64_t Total = 0;
		AddInfo("heap allocations per tick, one user after one request", CountAllocations(Total));
	}
	for (auto _ : State)
	{
		benchmark::DoNotOptimize(Subsystem->Tick(0.016f));
	}
}
const TCHAR* const FirstUserId = TEXT("7a6b5c4d3e2f10a9b8c7d6e5f4a3b2c1");
const TCHAR* const SecondUserId = TEXT("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

std::string Utf8(const TCHAR* Text)
{
	return FString(Text).ToUtf8();
}

std::string TokenOf(int32 LocalUserNum)
{
	return FString::Printf(TEXT("bench-idle-access-token-%d-0123456789abcdef"), LocalUserNum).ToUtf8();
}

// Frames until Done, or false after Seconds.
template <typename PredicateType>
bool PumpUntil(PredicateType Done, double Seconds = 30.0)
{
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
	while (!Done())
	{
		if (std::chrono::steady_clock::now() > Deadline)
		{
			return false;
		}
		TickEngine();
		Subsystem->Tick(0.016f);
		std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	return true;
}

FLoopbackServer* Backend = nullptr;
std::unique_ptr<FXmppServerFixture> ChatServer;
std::unique_ptr<FStompBrokerFixture> Broker;

// The chat server and the broker, with both users on them (their access tokens as passwords).
std::string StartServers()
{
	std::string Error;
	ChatServer = std::make_unique<FXmppServerFixture>();
	if (!ChatServer->Start(&Error))
	{
		return "the XMPP server did not start: " + Error;
	}
	if (!ChatServer->RegisterUser(Utf8(FirstUserId), TokenOf(0)) || !ChatServer->RegisterUser(Utf8(SecondUserId), TokenOf(1)))
	{
		return "could not register the users on the XMPP server";
	}
	Broker = std::make_unique<FStompBrokerFixture>(FStompBrokerFixtureOptions{{{Utf8(FirstUserId), TokenOf(0)}, {Utf8(SecondUserId), TokenOf(1)}}});
	if (!Broker->Start(&Error))
	{
		return "the STOMP broker did not start: " + Error;
	}
	return std::string();
}

// A subsystem in place of the first: XMPP on and pointed at the chat server, STOMP at the broker.
bool RestartWithServers()
{
	StopSubsystem(Subsystem);
	bOneUserReady = false;
	const FString ExtraIni = FString::Printf(
		TEXT("[OnlineSubsystemKovo.XMPP]\nbUseSSL=false\nServerAddr=%s\nServerPort=%d\nDomain=%s\nPingInterval=600\nPingTimeout=600\n")
		TEXT("[OnlineSubsystemKovo.StompServiceKovo]\nProtocol=ws\nDomain=127.0.0.1:%d\nServiceName=ws\n")
		TEXT("[OnlineSubsystem]\nPartyPendingCreateResponseTimeout=10\nPartyPendingJoinResponseTimeout=10\n")
		TEXT("PartyPendingLeaveResponseTimeout=10\nPartyPendingKickResponseTimeout=10\nPartyPendingJoinRequestTimeout=10\n"),
		*FString(ChatServer->GetAddress()), ChatServer->GetPort(), *FString(ChatServer->GetDomain()), Broker->GetPort());
	Subsystem = StartSubsystem(*Backend, TEXT("KovoIdleTickBenchmarkBusy"), ExtraIni, true);
	return Subsystem.IsValid();
}

// The user's XMPP session, logged in as the identity does it, and their STOMP connection.
std::string ConnectUser(const TCHAR* AccountId)
{
	const FUniqueNetIdString UserId(AccountId);
	Subsystem->GetKovoIdentityService()->LoginXmpp(UserId);
	if (!PumpUntil([&UserId] {
			const TSharedPtr<IXmppConnection> Connection = Subsystem->GetXmppConnection(UserId);
			return Connection.IsValid() && Connection->GetLoginStatus() == EXmppLoginStatus::LoggedIn;
		}))
	{
		return "the XMPP login of " + Utf8(AccountId) + " did not complete";
	}
	bool bConnected = false;
	const TSharedRef<IStompClient> Client = Subsystem->GetKovoStompConnectionManager()->GetOrCreateClient(UserId);
	const FDelegateHandle Handle = Client->OnConnected().AddLambda([&bConnected](const FString&, const FString&, const FString&) { bConnected = true; });
	const bool bDone = PumpUntil([&bConnected] { return bConnected; });
	Client->OnConnected().Remove(Handle);
	return bDone ? std::string() : "the STOMP connection of " + Utf8(AccountId) + " did not come up";
}

// A party the first user leads, open to join requests.
std::string CreateParty()
{
	const FOnlinePartySystemKovoPtr Party = Subsystem->GetKovoPartyService();
	if (!Party.IsValid())
	{
		return "the subsystem has no party service";
	}
	FPartyConfiguration Config;
	Config.JoinRequestAction = EJoinRequestAction::AutoApprove;
	Config.bIsAcceptingMembers = true;
	Config.MaxMembers = 4;
	Config.InvitePermissions = EPartyInvitePermissions::Anyone;
	int32 Result = 0;
	Party->CreateParty(FUniqueNetIdString(FirstUserId), FOnlinePartyTypeId(0x11111111), Config,
		FOnCreatePartyComplete::CreateLambda([&Result](const FUniqueNetId&, const TSharedPtr<const FOnlinePartyId>&, int32 InResult) { Result = InResult; }));
	if (!PumpUntil([&Result] { return Result != 0; }) || Result != 1)
	{
		return "the first user could not create a party (result " + std::to_string(Result) + ")";
	}
	return std::string();
}

// Both users logged in (the first with one request done) with XMPP and STOMP connected, a party
// the first leads, and a session the first hosts on the LAN beacon, created and started. Empty
// on success, else what went wrong.
std::string MakeBusy()
{
	std::string Error = StartServers();
	if (!Error.empty())
	{
		return Error;
	}
	if (!RestartWithServers())
	{
		return "the subsystem with XMPP and STOMP did not start";
	}
	if (!(bOneUserReady = LogInOneUserWithOneRequest()))
	{
		return "could not log the first user in";
	}
	if (!AddLoggedInUser(1, SecondUserId).IsValid())
	{
		return "could not log the second user in";
	}
	for (const TCHAR* AccountId : {FirstUserId, SecondUserId})
	{
		if (!(Error = ConnectUser(AccountId)).empty())
		{
			return Error;
		}
	}
	if (!(Error = CreateParty()).empty())
	{
		return Error;
	}
	const IOnlineSessionPtr Sessions = Subsystem->GetSessionInterface();
	if (!Sessions.IsValid())
	{
		return "the subsystem has no session interface";
	}
	const FName SessionName(TEXT("GameSession"));
	FOnlineSessionSettings Settings;
	Settings.NumPublicConnections = 8;
	Settings.bIsLANMatch = true;
	Settings.bShouldAdvertise = true;
	Settings.bAllowJoinInProgress = true;
	if (!Sessions->CreateSession(0, SessionName, Settings) || !Sessions->StartSession(SessionName))
	{
		return "could not host the session";
	}
	const FNamedOnlineSession* Session = Sessions->GetNamedSession(SessionName);
	if (Session == nullptr || Session->SessionState != EOnlineSessionState::InProgress)
	{
		return "the hosted session is not in progress";
	}
	return SettleUntilIdle() ? std::string() : "requests stayed in flight after hosting the session";
}

bool bBusyReady = false;

void BM_IdleFrameBusy(benchmark::State& State)
{
	if (!bBusyReady)
	{
		const std::string Error = MakeBusy();
		if (!Error.empty())
		{
			Fail("busy idle frame: " + Error);
			State.SkipWithError(Error.c_str());
			return;
		}
		bBusyReady = true;
		int64_t Total = 0;
		const std::string PerTick = CountAllocations(Total, true);
		AddFigure("heap allocations per busy idle frame", PerTick, "limit 0", -1.0, "0", Total == 0);
		AddInfo("heap allocations per busy subsystem tick alone", CountAllocations(Total));
	}
	for (auto _ : State)
	{
		TickEngine();
		benchmark::DoNotOptimize(Subsystem->Tick(0.016f));
	}
}

void BM_IdleTickBusy(benchmark::State& State)
{
	if (!bBusyReady)
	{
		State.SkipWithError("the busy state was not made");
		return;
	}
	for (auto _ : State)
	{
		benchmark::DoNotOptimize(Subsystem->Tick(0.016f));
	}
}
} // namespace

int main(int Argc, char** Argv)
{
	InitEngine();
	// Loaded here: the subsystem asks for it by name, and only a loaded library registers it.
	FStompModule::Get();
	int Result = 0;
	{
		FLoopbackServer Server;
		Backend = &Server;
		if (!Server.IsRunning())
		{
			Fail("the loopback server did not start");
		}
		else if (!(Subsystem = StartSubsystem(Server, TEXT("KovoIdleTickBenchmark"))))
		{
			Fail("the subsystem did not start");
		}
		else
		{
			const bool bIdle = SettleUntilIdle();
			AddInfo("requests the start-up sent to the backend", std::to_string(Server.GetRequestCount()));
			if (!bIdle)
			{
				Fail("requests stayed in flight after start-up: " + std::to_string(GetHttpRequestsInFlight()));
			}
			else
			{
				int64_t Total = 0;
				const std::string PerTick = CountAllocations(Total);
				AddFigure("heap allocations per idle tick", PerTick, "limit 0", -1.0, "0", Total == 0);
				benchmark::RegisterBenchmark("IdleTick/Ours", BM_IdleTick)->Unit(benchmark::kNanosecond)->UseRealTime();
				benchmark::RegisterBenchmark("IdleTick/OneUserAfterRequest", BM_IdleTickOneUser)->Unit(benchmark::kNanosecond)->UseRealTime();
				AddTimeLimit("idle tick, every service made, XMPP off", "IdleTick/Ours", TickLimitSeconds);
				AddSpeedComparison("tick, one user after one request", "IdleTick/OneUserAfterRequest", "", 0.0);
				benchmark::RegisterBenchmark("IdleFrame/Busy", BM_IdleFrameBusy)->Unit(benchmark::kNanosecond)->UseRealTime();
				benchmark::RegisterBenchmark("IdleTick/Busy", BM_IdleTickBusy)->Unit(benchmark::kNanosecond)->UseRealTime();
				AddTimeLimit("busy idle frame: two users with XMPP and STOMP connected, a party, a hosted LAN session", "IdleFrame/Busy",
					TickLimitSeconds);
				AddSpeedComparison("the subsystem's tick alone in the busy frame", "IdleTick/Busy", "", 0.0);
			}
		}
		Result = RunAndReport(Argc, Argv, "idle tick");
		StopSubsystem(Subsystem);
	}
	if (FXmppModule::IsAvailable())
	{
		FXmppModule::Get().RemoveConnection(FString(FirstUserId));
		FXmppModule::Get().RemoveConnection(FString(SecondUserId));
		FXmppModule::Get().ProcessPendingRemovals();
	}
	Broker.reset();
	ChatServer.reset();
	FModuleManager::Get().UnloadModulesAtShutdown();
	return Result;
}
