// A party's data updates from the leader to two members through a real XMPP server (prosody,
// started for the run): three subsystems in one process, each with its player logged in and
// connected, the leader's party created and joined by the other two through its join
// information. Each round the leader's party data changes once a frame (UpdatePartyData; the
// party's tick sends the change), and the round ends when both members have received every data
// update as the game's own party-data event. The reference is libstrophe
// alone: a sender connection sends the same message bodies (the leader's data message as it
// went on the wire) to two receiver connections, which read them in their handlers; their
// addresses have the players' form and length. A second figure (no target) sends one update at a
// time, each once both members have the one before.
// Target: 0.8 of the reference's updates per second.
#include <benchmark/benchmark.h>

#include <strophe.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkSubsystem.h"
#include "BenchmarkSummary.h"
#include "CoreMinimal.h"
#include "OnlineIdentityKovo.h"
#include "OnlinePartyKovo.h"
#include "XmppConnection.h"
#include "XmppMessages.h"
#include "XmppModule.h"
#include "XmppServerFixture.h"
#include "XmppTypedMessage.h"

using namespace KovoBench;

namespace
{
constexpr int32 UpdatesPerRound = 2000;
// Updates of a round in which each waits until both members have it.
constexpr int32 SingleUpdatesPerRound = 200;
constexpr double MinRatio = 0.8;
constexpr double WaitSeconds = 60.0;

std::string Utf8(const FString& Text)
{
	return Text.ToUtf8();
}

FXmppServerFixture* ChatServer = nullptr;
FLoopbackServer* Backend = nullptr;

// One player: a subsystem of its own with the player logged in and connected to the chat server.
struct FPlayer
{
	FString Id;
	FString Token;
	FOnlineSubsystemKovoPtr Subsystem;
	FOnlinePartySystemKovoPtr Party;
	// Party-data events the player's party system raised on the game thread.
	int32 DataReceived = 0;
};
std::vector<std::unique_ptr<FPlayer>> Players;
FString PartyId;
int32 NextValue = 0;
// The last party data message a member's connection received, as its type and payload.
FString WireType;
FString WirePayload;

void Frame()
{
	TickEngine();
	for (const std::unique_ptr<FPlayer>& Player : Players)
	{
		Player->Subsystem->Tick(0.016f);
	}
}

template <typename PredicateType>
bool FramesUntil(PredicateType Done, double Seconds = WaitSeconds)
{
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
	while (!Done())
	{
		if (std::chrono::steady_clock::now() > Deadline)
		{
			return false;
		}
		Frame();
	}
	return true;
}

FString IniFor()
{
	return FString::Printf(
		TEXT("[OnlineSubsystemKovo.XMPP]\nbUseSSL=false\nServerAddr=%s\nServerPort=%d\nDomain=%s\nPingInterval=600\nPingTimeout=600\n")
		TEXT("[OnlineSubsystem]\nPartyPendingCreateResponseTimeout=10\nPartyPendingJoinResponseTimeout=10\n")
		TEXT("PartyPendingLeaveResponseTimeout=10\nPartyPendingKickResponseTimeout=10\nPartyPendingJoinRequestTimeout=10\n"),
		*FString(ChatServer->GetAddress()), ChatServer->GetPort(), *FString(ChatServer->GetDomain()));
}

std::string AddPlayer(const FString& Id)
{
	std::unique_ptr<FPlayer> Player = std::make_unique<FPlayer>();
	Player->Id = Id;
	Player->Token = TEXT("bench-party-token-") + Id;
	if (!ChatServer->RegisterUser(Utf8(Id), Utf8(Player->Token)))
	{
		return "could not register " + Utf8(Id);
	}
	Player->Subsystem = StartSubsystem(Backend->GetPort(), *(TEXT("KovoPartyBenchmark") + Id.Left(6)), IniFor(), true);
	if (!Player->Subsystem.IsValid())
	{
		return "the subsystem of " + Utf8(Id) + " did not start";
	}
	const FOnlineIdentityKovoPtr Identity = Player->Subsystem->GetKovoIdentityService();
	Identity->AddUserAccount(0, Id, Player->Token);
	if (const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(FUniqueNetIdString(Id)))
	{
		Account->UserToken.State = EAuthTokenState::Valid;
		Account->UserToken.ExpiresIn = 3600.0;
		Account->UserToken.VerifyTimer = 3600.0;
	}
	Player->Party = Player->Subsystem->GetKovoPartyService();
	if (!Player->Party.IsValid())
	{
		return "the subsystem has no party service";
	}
	FPlayer* Raw = Player.get();
	Players.push_back(std::move(Player));
	Identity->LoginXmpp(FUniqueNetIdString(Id));
	const FOnlineSubsystemKovoPtr Subsystem = Raw->Subsystem;
	const bool bLoggedIn = FramesUntil([&] {
		const TSharedPtr<IXmppConnection> Connection = Subsystem->GetXmppConnection(FUniqueNetIdString(Id));
		return Connection.IsValid() && Connection->GetLoginStatus() == EXmppLoginStatus::LoggedIn;
	});
	return bLoggedIn ? std::string() : "the XMPP login of " + Utf8(Id) + " did not complete";
}

int32 MemberCount(const FPlayer& Player)
{
	TArray<TSharedRef<FOnlinePartyMember>> Members;
	Player.Party->GetPartyMembers(FUniqueNetIdString(Player.Id), FOnlinePartyIdKovo(PartyId), Members);
	return Members.Num();
}

// The leader's party, joined by both members through the join information its presence carries.
std::string FormParty()
{
	FPlayer& Leader = *Players[0];
	FPartyConfiguration Config;
	Config.JoinRequestAction = EJoinRequestAction::AutoApprove;
	Config.bIsAcceptingMembers = true;
	Config.MaxMembers = 4;
	Config.InvitePermissions = EPartyInvitePermissions::Anyone;
	int32 Result = 0;
	Leader.Party->CreateParty(FUniqueNetIdString(Leader.Id), FOnlinePartyTypeId(0x11111111), Config,
		FOnCreatePartyComplete::CreateLambda([&](const FUniqueNetId&, const TSharedPtr<const FOnlinePartyId>& Id, int32 InResult) {
			Result = InResult;
			PartyId = Id.IsValid() ? Id->ToString() : FString();
		}));
	if (!FramesUntil([&] { return Result != 0; }) || Result != 1)
	{
		return "the leader could not create the party (result " + std::to_string(Result) + ")";
	}
	const FString JoinInfo = Leader.Party->GetJoinInfoJson(FUniqueNetIdString(Leader.Id), FOnlinePartyIdKovo(PartyId));
	for (size_t Index = 1; Index < Players.size(); ++Index)
	{
		FPlayer& Member = *Players[Index];
		const TSharedPtr<IOnlinePartyJoinInfo> Info = Member.Party->JoinInfoFromJson(JoinInfo);
		int32 JoinResult = 0;
		if (!Info.IsValid() ||
			!Member.Party->JoinParty(FUniqueNetIdString(Member.Id), *Info,
				FOnJoinPartyComplete::CreateLambda([&JoinResult](const FUniqueNetId&, const FOnlinePartyId&, int32 InResult, int32) { JoinResult = InResult; })) ||
			!FramesUntil([&] { return JoinResult != 0; }) || JoinResult != 1)
		{
			return "a member could not join the party (result " + std::to_string(JoinResult) + ")";
		}
	}
	if (!FramesUntil([] {
			for (const std::unique_ptr<FPlayer>& Player : Players)
			{
				if (MemberCount(*Player) != static_cast<int32>(Players.size()))
				{
					return false;
				}
			}
			return true;
		}))
	{
		return "the members did not all see each other";
	}
	// The members count the leader's data messages; the first member's tells the reference what
	// to send.
	for (size_t Index = 1; Index < Players.size(); ++Index)
	{
		FPlayer* Member = Players[Index].get();
		const TSharedPtr<IXmppConnection> Connection = Member->Subsystem->GetXmppConnection(FUniqueNetIdString(Member->Id));
		Member->Party->AddOnPartyDataReceivedDelegate_Handle(FOnPartyDataReceivedDelegate::CreateLambda(
			[Member](const FUniqueNetId&, const FOnlinePartyId&, const FOnlinePartyData&) { ++Member->DataReceived; }));
		if (Index == 1)
		{
			Connection->Messages()->OnMessageReceived().AddLambda(
				[](const IXmppConnectionRef&, const FXmppUserJid& From, const FXmppMessageRef& Message) {
					if (From.Id == Players[0]->Id && Message->Type.EndsWith(TEXT(".data")))
					{
						WireType = Message->Type;
						WirePayload = Message->Payload;
					}
				});
		}
	}
	return std::string();
}

// The game's own update: the leader's party data changes, and its tick sends the change.
void ChangeLeaderData()
{
	FOnlinePartyData Data;
	Data.SetAttribute(TEXT("round.tick"), FVariantData(++NextValue));
	Players[0]->Party->UpdatePartyData(FUniqueNetIdString(Players[0]->Id), FOnlinePartyIdKovo(PartyId), Data);
}

void BM_Party(benchmark::State& State)
{
	for (auto _ : State)
	{
		const int32 Before1 = Players[1]->DataReceived;
		const int32 Before2 = Players[2]->DataReceived;
		const auto Start = std::chrono::steady_clock::now();
		for (int32 Index = 0; Index < UpdatesPerRound; ++Index)
		{
			ChangeLeaderData();
			Frame();
		}
		const bool bAll = FramesUntil([&] {
			return Players[1]->DataReceived - Before1 >= UpdatesPerRound && Players[2]->DataReceived - Before2 >= UpdatesPerRound;
		});
		const auto End = std::chrono::steady_clock::now();
		if (!bAll)
		{
			State.SkipWithError(("the members heard " + std::to_string(Players[1]->DataReceived - Before1) + " and " +
				std::to_string(Players[2]->DataReceived - Before2) + " of the updates")
									.c_str());
			return;
		}
		State.SetIterationTime(std::chrono::duration<double>(End - Start).count());
	}
	State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * UpdatesPerRound);
}

// One update at a time: each is sent once both members have the one before, so a round times
// the way of single updates through the connections' threads and the server.
void BM_PartySingle(benchmark::State& State)
{
	for (auto _ : State)
	{
		const auto Start = std::chrono::steady_clock::now();
		for (int32 Index = 0; Index < SingleUpdatesPerRound; ++Index)
		{
			const int32 Before1 = Players[1]->DataReceived;
			const int32 Before2 = Players[2]->DataReceived;
			ChangeLeaderData();
			if (!FramesUntil([&] { return Players[1]->DataReceived > Before1 && Players[2]->DataReceived > Before2; }))
			{
				State.SkipWithError("a single update did not reach both members");
				return;
			}
		}
		State.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
	}
	State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * SingleUpdatesPerRound);
}

// A libstrophe connection driven by hand on the calling thread.
struct FRawConnection
{
	xmpp_ctx_t* Context = nullptr;
	xmpp_conn_t* Connection = nullptr;
	bool bConnected = false;
	bool bFailed = false;
	std::string BoundJid;
	uint64_t Received = 0;

	~FRawConnection()
	{
		if (Connection)
		{
			xmpp_conn_release(Connection);
		}
		if (Context)
		{
			xmpp_ctx_free(Context);
		}
	}

	// As the subsystem's connections do: each stanza leaves as it is written.
	static int NoDelay(xmpp_conn_t* const, void* const Socket)
	{
		const int On = 1;
		return ::setsockopt(*static_cast<int*>(Socket), IPPROTO_TCP, TCP_NODELAY, &On, sizeof(On));
	}

	static int OnMessage(xmpp_conn_t* const, xmpp_stanza_t* const Stanza, void* const UserData)
	{
		FRawConnection& Self = *static_cast<FRawConnection*>(UserData);
		if (char* Body = xmpp_message_get_body(Stanza))
		{
			++Self.Received;
			xmpp_free(Self.Context, Body);
		}
		return 1;
	}

	static void OnConnection(xmpp_conn_t* const Conn, const xmpp_conn_event_t Status, const int, xmpp_stream_error_t* const, void* const UserData)
	{
		FRawConnection& Self = *static_cast<FRawConnection*>(UserData);
		if (Status == XMPP_CONN_CONNECT)
		{
			Self.bConnected = true;
			Self.BoundJid = xmpp_conn_get_bound_jid(Conn);
			xmpp_handler_add(Conn, &FRawConnection::OnMessage, nullptr, "message", nullptr, UserData);
			xmpp_stanza_t* Presence = xmpp_presence_new(Self.Context);
			xmpp_send(Conn, Presence);
			xmpp_stanza_release(Presence);
		}
		else
		{
			Self.bFailed = true;
		}
	}

	bool Connect(const std::string& User, const std::string& Password, const std::string& Resource)
	{
		Context = xmpp_ctx_new(nullptr, nullptr);
		Connection = Context ? xmpp_conn_new(Context) : nullptr;
		if (!Connection)
		{
			return false;
		}
		xmpp_conn_set_flags(Connection, XMPP_CONN_FLAG_DISABLE_TLS);
		xmpp_conn_set_sockopt_callback(Connection, &FRawConnection::NoDelay);
		const std::string Jid = User + "@" + ChatServer->GetDomain() + "/" + Resource;
		xmpp_conn_set_jid(Connection, Jid.c_str());
		xmpp_conn_set_pass(Connection, Password.c_str());
		if (xmpp_connect_client(Connection, ChatServer->GetAddress().c_str(), static_cast<unsigned short>(ChatServer->GetPort()),
				&FRawConnection::OnConnection, this) != XMPP_EOK)
		{
			return false;
		}
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while (!bConnected && !bFailed && std::chrono::steady_clock::now() < Deadline)
		{
			xmpp_run_once(Context, 10);
		}
		return bConnected;
	}
};

std::vector<std::unique_ptr<FRawConnection>> RawConnections;

void RunRawOnce()
{
	for (const std::unique_ptr<FRawConnection>& Raw : RawConnections)
	{
		xmpp_run_once(Raw->Context, 0);
	}
}

uint64_t RawSent = 0;

// The sender's message to each receiver, queued on its connection.
void SendRawToReceivers(const std::string& Body)
{
	FRawConnection& Sender = *RawConnections[0];
	for (size_t Receiver = 1; Receiver < RawConnections.size(); ++Receiver)
	{
		const std::string Id = "bench" + std::to_string(++RawSent);
		xmpp_stanza_t* Message = xmpp_message_new(Sender.Context, "normal", RawConnections[Receiver]->BoundJid.c_str(), Id.c_str());
		xmpp_message_set_body(Message, Body.c_str());
		xmpp_send(Sender.Connection, Message);
		xmpp_stanza_release(Message);
	}
}

void BM_RawLibstrophe(benchmark::State& State)
{
	const std::string Body = XmppTypedMessage::Encode(WireType, WirePayload, FDateTime::UtcNow());
	for (auto _ : State)
	{
		const uint64_t Before1 = RawConnections[1]->Received;
		const uint64_t Before2 = RawConnections[2]->Received;
		const auto Start = std::chrono::steady_clock::now();
		for (int32 Index = 0; Index < UpdatesPerRound; ++Index)
		{
			SendRawToReceivers(Body);
			RunRawOnce();
		}
		const auto Deadline = Start + std::chrono::duration<double>(WaitSeconds);
		while ((RawConnections[1]->Received - Before1 < UpdatesPerRound || RawConnections[2]->Received - Before2 < UpdatesPerRound) &&
			std::chrono::steady_clock::now() < Deadline)
		{
			RunRawOnce();
		}
		const auto End = std::chrono::steady_clock::now();
		if (RawConnections[1]->Received - Before1 != UpdatesPerRound || RawConnections[2]->Received - Before2 != UpdatesPerRound)
		{
			State.SkipWithError("the raw receivers did not get every message");
			return;
		}
		State.SetIterationTime(std::chrono::duration<double>(End - Start).count());
	}
	State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * UpdatesPerRound);
}

void BM_RawLibstropheSingle(benchmark::State& State)
{
	const std::string Body = XmppTypedMessage::Encode(WireType, WirePayload, FDateTime::UtcNow());
	for (auto _ : State)
	{
		const auto Start = std::chrono::steady_clock::now();
		for (int32 Index = 0; Index < SingleUpdatesPerRound; ++Index)
		{
			const uint64_t Before1 = RawConnections[1]->Received;
			const uint64_t Before2 = RawConnections[2]->Received;
			SendRawToReceivers(Body);
			const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(WaitSeconds);
			while ((RawConnections[1]->Received == Before1 || RawConnections[2]->Received == Before2) && std::chrono::steady_clock::now() < Deadline)
			{
				RunRawOnce();
			}
			if (RawConnections[1]->Received == Before1 || RawConnections[2]->Received == Before2)
			{
				State.SkipWithError("a raw receiver did not get a single message");
				return;
			}
		}
		State.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
	}
	State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * SingleUpdatesPerRound);
}

std::string SetUp()
{
	static FXmppServerFixture Fixture;
	ChatServer = &Fixture;
	std::string Error;
	if (!ChatServer->Start(&Error))
	{
		return "the XMPP server did not start: " + Error;
	}
	for (const TCHAR* Id : {TEXT("5a4b3c2d1e0f11223344556677889900"), TEXT("6b5c4d3e2f10a1b2c3d4e5f607182930"), TEXT("7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f")})
	{
		if (!(Error = AddPlayer(Id)).empty())
		{
			return Error;
		}
	}
	if (!(Error = FormParty()).empty())
	{
		return Error;
	}
	// One update, so that the reference knows what the leader's data message looks like.
	ChangeLeaderData();
	if (!FramesUntil([] { return !WirePayload.IsEmpty(); }))
	{
		return "the first member never received the leader's data message";
	}
	// The server's work for a message grows with the length of the addresses it prepares, so the
	// reference's users and resources have the players' form and length: 32 hexadecimal digits,
	// and the resource a player's with other digits at its end.
	const std::string PlayerResource = Utf8(Players[1]->Subsystem->GetXmppConnection(FUniqueNetIdString(Players[1]->Id))->GetUserJid().Resource);
	if (PlayerResource.size() < 32)
	{
		return "the member's resource is shorter than expected: " + PlayerResource;
	}
	xmpp_initialize();
	for (const char* User : {"0a1b2c3d4e5f60718293a4b5c6d7e8f9", "1b2c3d4e5f60718293a4b5c6d7e8f90a", "2c3d4e5f60718293a4b5c6d7e8f90a1b"})
	{
		const std::string Password = std::string("pw-") + User;
		const std::string Resource = PlayerResource.substr(0, PlayerResource.size() - 32) + User;
		RawConnections.push_back(std::make_unique<FRawConnection>());
		if (!ChatServer->RegisterUser(User, Password) || !RawConnections.back()->Connect(User, Password, Resource))
		{
			return std::string("the raw connection of ") + User + " did not log in";
		}
	}
	return std::string();
}
} // namespace

int main(int Argc, char** Argv)
{
	InitEngine();
	int Result = 0;
	{
		FLoopbackServer Server;
		Backend = &Server;
		const std::string Error = Server.IsRunning() ? SetUp() : "the loopback server did not start";
		if (!Error.empty())
		{
			Fail("party messages: " + Error);
		}
		else
		{
			AddInfo("party data message (type, payload bytes)", Utf8(WireType) + ", " + std::to_string(Utf8(WirePayload).size()));
			const auto Register = [](const char* Name, void (*Function)(benchmark::State&)) {
				benchmark::RegisterBenchmark(Name, Function)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
			};
			Register("Party/LeaderToTwoMembers/Subsystem", BM_Party);
			Register("Party/LeaderToTwoMembers/RawLibstrophe", BM_RawLibstrophe);
			Register("Party/OneUpdateAtATime/Subsystem", BM_PartySingle);
			Register("Party/OneUpdateAtATime/RawLibstrophe", BM_RawLibstropheSingle);
			AddSpeedComparison("party data updates, leader to two members through the XMPP server", "Party/LeaderToTwoMembers/Subsystem",
				"Party/LeaderToTwoMembers/RawLibstrophe", MinRatio);
			AddSpeedComparison("party data updates one at a time (each waits for the last to arrive)", "Party/OneUpdateAtATime/Subsystem",
				"Party/OneUpdateAtATime/RawLibstrophe", 0.0);
		}
		Result = RunAndReport(Argc, Argv, "party messages");
		RawConnections.clear();
		for (const std::unique_ptr<FPlayer>& Player : Players)
		{
			Player->Subsystem->RemoveXmppConnection(FUniqueNetIdString(Player->Id));
		}
		if (FXmppModule::IsAvailable())
		{
			FXmppModule::Get().ProcessPendingRemovals();
		}
		for (const std::unique_ptr<FPlayer>& Player : Players)
		{
			Player->Party.Reset();
			StopSubsystem(Player->Subsystem);
		}
		Players.clear();
	}
	FModuleManager::Get().UnloadModulesAtShutdown();
	if (ChatServer)
	{
		ChatServer->Stop();
	}
	return Result;
}
