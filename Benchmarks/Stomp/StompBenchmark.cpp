// Messages from the broker to the game thread through the subsystem's STOMP client (the one the
// connection manager gives a logged-in player), against a bare libwebsockets client that reads
// the same frames on its own thread of service. The broker is RabbitMQ's Web-STOMP on loopback,
// started for the run. Each round fills a queue with the same messages (untimed), then times
// from the SUBSCRIBE until the last message has reached its reader: on our side a callback on
// the game thread, which pumps the engine loop; on the reference side the frame parsed in the
// libwebsockets callback. Both are told apart only by the client, the broker's work is the same.
// Target: 0.8 of the reference's messages per second.
#include <benchmark/benchmark.h>

#include <libwebsockets.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BenchmarkSubsystem.h"
#include "BenchmarkSummary.h"
#include "CoreMinimal.h"
#include "OnlineIdentityKovo.h"
#include "IStompClient.h"
#include "OnlineStompConnectionManagerKovo.h"
#include "StompBrokerFixture.h"
#include "StompModule.h"

using namespace KovoBench;

namespace
{
constexpr int32 MessagesPerRound = 20000;
constexpr double MinRatio = 0.8;
constexpr double WaitSeconds = 60.0;

const char* const PlayerId = "3c2b1a0f9e8d7c6b5a49382716051f2e";
const char* const PlayerToken = "bench-stomp-access-token-3c2b1a0f9e8d7c6b";
const char* const RawUser = "bench-raw";
const char* const RawPassword = "bench-raw-password-5e4d3c2b";
const char* const Destination = "/queue/kovo-bench";

// A notification as the backend sends them: a small JSON document.
std::string MessageBody(int32 Index)
{
	char Body[512];
	std::snprintf(Body, sizeof(Body),
		R"({"type":"com.kovo.friends.presence","timestamp":"2026-12-31T17:%02d:%02d.%03dZ","payload":{"accountId":"%s",)"
		R"("status":"online","activity":"In the lobby","properties":{"party.joininfodata":"{\"partyId\":\"p-%06d\",\"size\":3}"}}})",
		Index / 3600 % 60, Index / 60 % 60, Index % 1000, PlayerId, Index);
	return Body;
}

// A STOMP 1.2 client over libwebsockets that does no more than the benchmark needs: CONNECT,
// SEND, SUBSCRIBE and UNSUBSCRIBE out; frames in, parsed into command, headers and body, with
// MESSAGE frames counted. Everything runs on the thread that calls Service.
class FRawStompClient
{
public:
	FRawStompClient()
	{
		std::memset(Protocols, 0, sizeof(Protocols));
		Protocols[0].name = "v12.stomp";
		Protocols[0].callback = &FRawStompClient::Callback;
		Protocols[0].rx_buffer_size = 64 * 1024;
		lws_context_creation_info Info;
		std::memset(&Info, 0, sizeof(Info));
		Info.port = CONTEXT_PORT_NO_LISTEN;
		Info.gid = -1;
		Info.uid = -1;
		Info.user = this;
		Info.protocols = Protocols;
		Context = lws_create_context(&Info);
	}
	~FRawStompClient()
	{
		if (Context)
		{
			lws_context_destroy(Context);
		}
	}
	FRawStompClient(const FRawStompClient&) = delete;
	FRawStompClient& operator=(const FRawStompClient&) = delete;

	bool Connect(int Port, const std::string& Login, const std::string& Passcode)
	{
		if (!Context)
		{
			Error = "no libwebsockets context";
			return false;
		}
		lws_client_connect_info Connect;
		std::memset(&Connect, 0, sizeof(Connect));
		Connect.context = Context;
		Connect.address = "127.0.0.1";
		Connect.port = Port;
		Connect.path = "/ws";
		Connect.host = "127.0.0.1";
		Connect.origin = "127.0.0.1";
		Connect.protocol = "v12.stomp";
		Connect.pwsi = &Wsi;
		// The broker beats every second, so that a wait for a frame that never comes wakes up.
		Queue("CONNECT\naccept-version:1.2\nhost:127.0.0.1\nlogin:" + Login + "\npasscode:" + Passcode + "\nheart-beat:0,1000\n\n");
		if (!lws_client_connect_via_info(&Connect))
		{
			Error = "cannot connect";
			return false;
		}
		return Service([this] { return bConnected; }) && bConnected;
	}

	// Queues a frame (the terminating NUL is added).
	void Queue(std::string Frame)
	{
		Frame.push_back('\0');
		Outgoing.push_back(std::move(Frame));
		if (Wsi && bEstablished)
		{
			lws_callback_on_writable(Wsi);
		}
	}

	// Services the connection until Done or a failure; false on failure or after WaitSeconds.
	bool Service(const std::function<bool()>& Done)
	{
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(WaitSeconds);
		while (!Done())
		{
			if (bClosed || std::chrono::steady_clock::now() > Deadline || lws_service(Context, 0) < 0)
			{
				if (Error.empty())
				{
					Error = bClosed ? "the connection closed" : "timed out";
				}
				return false;
			}
		}
		return true;
	}

	bool WaitForReceipt(const std::string& Id)
	{
		return Service([this, &Id] { return LastReceipt == Id; });
	}

	uint64_t Messages = 0;
	uint64_t MessageBodyBytes = 0;
	std::string LastReceipt;
	std::string Error;

private:
	static int Callback(lws* Wsi, lws_callback_reasons Reason, void* /*User*/, void* In, size_t Len)
	{
		lws_context* Context = lws_get_context(Wsi);
		FRawStompClient* Self = Context ? static_cast<FRawStompClient*>(lws_context_user(Context)) : nullptr;
		if (!Self)
		{
			return 0;
		}
		switch (Reason)
		{
		case LWS_CALLBACK_CLIENT_ESTABLISHED:
			Self->bEstablished = true;
			lws_callback_on_writable(Wsi);
			return 0;
		case LWS_CALLBACK_CLIENT_RECEIVE:
			Self->Incoming.append(static_cast<const char*>(In), Len);
			if (lws_is_final_fragment(Wsi) && lws_remaining_packet_payload(Wsi) == 0)
			{
				Self->ParseIncoming();
			}
			return 0;
		case LWS_CALLBACK_CLIENT_WRITEABLE:
		{
			if (Self->Outgoing.empty())
			{
				return 0;
			}
			const std::string& Frame = Self->Outgoing.front();
			Self->WriteBuffer.resize(LWS_PRE + Frame.size());
			std::memcpy(Self->WriteBuffer.data() + LWS_PRE, Frame.data(), Frame.size());
			if (lws_write(Wsi, Self->WriteBuffer.data() + LWS_PRE, Frame.size(), LWS_WRITE_TEXT) < static_cast<int>(Frame.size()))
			{
				Self->Error = "write failed";
				return -1;
			}
			Self->Outgoing.pop_front();
			if (!Self->Outgoing.empty())
			{
				lws_callback_on_writable(Wsi);
			}
			return 0;
		}
		case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
			Self->Error = In ? std::string(static_cast<const char*>(In), Len) : "connection error";
			Self->bClosed = true;
			return 0;
		case LWS_CALLBACK_CLIENT_CLOSED:
			Self->bClosed = true;
			Self->Wsi = nullptr;
			return 0;
		default:
			return 0;
		}
	}

	// Every whole frame in the buffer: command line, headers up to the blank line, then the body
	// (content-length bytes, or up to the NUL). Heart-beats (bare EOLs) between frames are skipped.
	void ParseIncoming()
	{
		size_t Position = 0;
		const std::string_view Data(Incoming);
		while (Position < Data.size())
		{
			if (Data[Position] == '\n' || Data[Position] == '\r')
			{
				++Position;
				continue;
			}
			const size_t CommandEnd = Data.find('\n', Position);
			if (CommandEnd == std::string_view::npos)
			{
				break;
			}
			const std::string_view Command = Data.substr(Position, CommandEnd - Position);
			Headers.clear();
			size_t Line = CommandEnd + 1;
			size_t ContentLength = std::string_view::npos;
			bool bHeadersDone = false;
			while (Line < Data.size())
			{
				const size_t LineEnd = Data.find('\n', Line);
				if (LineEnd == std::string_view::npos)
				{
					break;
				}
				const std::string_view Header = Data.substr(Line, LineEnd - Line);
				Line = LineEnd + 1;
				if (Header.empty())
				{
					bHeadersDone = true;
					break;
				}
				const size_t Colon = Header.find(':');
				if (Colon != std::string_view::npos)
				{
					Headers.emplace_back(Header.substr(0, Colon), Header.substr(Colon + 1));
					if (Header.substr(0, Colon) == "content-length")
					{
						ContentLength = std::strtoull(std::string(Header.substr(Colon + 1)).c_str(), nullptr, 10);
					}
				}
			}
			const size_t BodyEnd = !bHeadersDone ? std::string_view::npos
				: ContentLength != std::string_view::npos ? (Line + ContentLength < Data.size() ? Line + ContentLength : std::string_view::npos)
														   : Data.find('\0', Line);
			if (BodyEnd == std::string_view::npos)
			{
				break;
			}
			HandleFrame(Command, Data.substr(Line, BodyEnd - Line));
			Position = BodyEnd + 1;
		}
		Incoming.erase(0, Position);
	}

	void HandleFrame(std::string_view Command, std::string_view Body)
	{
		if (Command == "MESSAGE")
		{
			++Messages;
			MessageBodyBytes += Body.size();
		}
		else if (Command == "CONNECTED")
		{
			bConnected = true;
		}
		else if (Command == "RECEIPT")
		{
			for (const auto& [Name, Value] : Headers)
			{
				if (Name == "receipt-id")
				{
					LastReceipt.assign(Value);
				}
			}
		}
		else if (Command == "ERROR")
		{
			Error = "ERROR frame: " + std::string(Body.substr(0, 200));
			bClosed = true;
		}
	}

	lws_protocols Protocols[2];
	lws_context* Context = nullptr;
	lws* Wsi = nullptr;
	bool bEstablished = false;
	bool bConnected = false;
	bool bClosed = false;
	std::deque<std::string> Outgoing;
	std::vector<unsigned char> WriteBuffer;
	std::string Incoming;
	std::vector<std::pair<std::string_view, std::string_view>> Headers;
};

FStompBrokerFixture* Broker = nullptr;
FRawStompClient* Raw = nullptr;
FOnlineSubsystemKovoPtr Subsystem;
TSharedPtr<IStompClient> PlayerClient;
std::vector<std::string> Bodies;
int32 Round = 0;

// Puts a round's messages into the queue; true once the broker has taken all of them.
bool FillQueue(benchmark::State& State)
{
	const std::string Header = std::string("SEND\ndestination:") + Destination + "\ncontent-type:application/json\ncontent-length:";
	const std::string Receipt = "fill-" + std::to_string(++Round);
	for (int32 Index = 0; Index < MessagesPerRound; ++Index)
	{
		const std::string& Body = Bodies[static_cast<size_t>(Index)];
		Raw->Queue(Header + std::to_string(Body.size()) + (Index + 1 == MessagesPerRound ? "\nreceipt:" + Receipt : std::string()) + "\n\n" + Body);
	}
	if (!Raw->WaitForReceipt(Receipt))
	{
		State.SkipWithError(("could not fill the queue: " + Raw->Error).c_str());
		return false;
	}
	return true;
}

void BM_Wrapper(benchmark::State& State)
{
	for (auto _ : State)
	{
		if (!FillQueue(State))
		{
			return;
		}
		int32 Received = 0;
		uint64_t Bytes = 0;
		bool bSubscribed = false;
		const auto Start = std::chrono::steady_clock::now();
		const FString Subscription = PlayerClient->Subscribe(FString(Destination),
			FStompSubscriptionEvent::CreateLambda([&Received, &Bytes](const IStompMessage& Message) {
				++Received;
				Bytes += static_cast<uint64_t>(Message.GetRawBody().Num());
			}),
			FStompRequestCompleted::CreateLambda([&bSubscribed](bool bSuccess, const FString&) { bSubscribed = bSuccess; }));
		const auto Deadline = Start + std::chrono::duration<double>(WaitSeconds);
		while (Received < MessagesPerRound && std::chrono::steady_clock::now() < Deadline)
		{
			TickEngine();
		}
		const auto End = std::chrono::steady_clock::now();
		bool bUnsubscribed = false;
		PlayerClient->Unsubscribe(Subscription, FStompRequestCompleted::CreateLambda([&bUnsubscribed](bool, const FString&) { bUnsubscribed = true; }));
		while (!bUnsubscribed && std::chrono::steady_clock::now() < Deadline + std::chrono::seconds(10))
		{
			TickEngine();
		}
		if (Received != MessagesPerRound || !bSubscribed || !bUnsubscribed)
		{
			State.SkipWithError(("the player's client got " + std::to_string(Received) + " of the messages").c_str());
			return;
		}
		benchmark::DoNotOptimize(Bytes);
		State.SetIterationTime(std::chrono::duration<double>(End - Start).count());
	}
	State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * MessagesPerRound);
}

void BM_Raw(benchmark::State& State)
{
	for (auto _ : State)
	{
		if (!FillQueue(State))
		{
			return;
		}
		const std::string Id = "raw-" + std::to_string(Round);
		const uint64_t Before = Raw->Messages;
		const auto Start = std::chrono::steady_clock::now();
		Raw->Queue("SUBSCRIBE\nid:" + Id + "\ndestination:" + Destination + "\nack:auto\n\n");
		const bool bAll = Raw->Service([Before] { return Raw->Messages - Before >= MessagesPerRound; });
		const auto End = std::chrono::steady_clock::now();
		Raw->Queue("UNSUBSCRIBE\nid:" + Id + "\nreceipt:un" + Id + "\n\n");
		if (!bAll || !Raw->WaitForReceipt("un" + Id) || Raw->Messages - Before != MessagesPerRound)
		{
			State.SkipWithError(("the raw client got " + std::to_string(Raw->Messages - Before) + " of the messages: " + Raw->Error).c_str());
			return;
		}
		State.SetIterationTime(std::chrono::duration<double>(End - Start).count());
	}
	State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * MessagesPerRound);
}

// The broker, the raw client, a subsystem whose STOMP endpoint is the broker, and the player's
// client from the connection manager, connected. Empty on success, else what went wrong.
std::string SetUp(FLoopbackServer& Server)
{
	// Loaded here: the subsystem asks for it by name, and only a loaded library registers it.
	FStompModule::Get();
	static FStompBrokerFixture Fixture(FStompBrokerFixtureOptions{{{PlayerId, PlayerToken}, {RawUser, RawPassword}}});
	Broker = &Fixture;
	std::string Error;
	if (!Broker->Start(&Error))
	{
		return "the STOMP broker did not start: " + Error;
	}
	static FRawStompClient RawClient;
	Raw = &RawClient;
	if (!Raw->Connect(Broker->GetPort(), RawUser, RawPassword))
	{
		return "the raw client could not connect: " + Raw->Error;
	}
	for (int32 Index = 0; Index < MessagesPerRound; ++Index)
	{
		Bodies.push_back(MessageBody(Index));
	}

	const FString StompIni = FString::Printf(TEXT("[OnlineSubsystemKovo.StompServiceKovo]\nProtocol=ws\nDomain=127.0.0.1:%d\nServiceName=ws\n"), Broker->GetPort());
	if (!(Subsystem = StartSubsystem(Server, TEXT("KovoStompBenchmark"), StompIni)))
	{
		return "the subsystem did not start";
	}
	Subsystem->GetKovoIdentityService()->AddUserAccount(0, FString(PlayerId), FString(PlayerToken));
	bool bConnected = false;
	PlayerClient = Subsystem->GetKovoStompConnectionManager()->GetOrCreateClient(FUniqueNetIdString(FString(PlayerId))).ToSharedPtr();
	PlayerClient->OnConnected().AddLambda([&bConnected](const FString&, const FString&, const FString&) { bConnected = true; });
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(WaitSeconds);
	while (!bConnected && std::chrono::steady_clock::now() < Deadline)
	{
		TickEngine();
	}
	return bConnected ? std::string() : "the player's STOMP client did not connect";
}
} // namespace

int main(int Argc, char** Argv)
{
	InitEngine();
	int Result = 0;
	{
		FLoopbackServer Server;
		const std::string Error = Server.IsRunning() ? SetUp(Server) : "the loopback server did not start";
		if (!Error.empty())
		{
			Fail(Error);
		}
		else
		{
			const auto Register = [](const char* Name, void (*Function)(benchmark::State&)) {
				benchmark::RegisterBenchmark(Name, Function)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
			};
			Register("Stomp/BrokerToGameThread/Wrapper", BM_Wrapper);
			Register("Stomp/BrokerToReader/RawLibwebsockets", BM_Raw);
			AddSpeedComparison("STOMP: " + std::to_string(MessagesPerRound) + " queued messages, broker to the game thread",
				"Stomp/BrokerToGameThread/Wrapper", "Stomp/BrokerToReader/RawLibwebsockets", MinRatio);
		}
		Result = RunAndReport(Argc, Argv, "STOMP");
		PlayerClient.Reset();
		StopSubsystem(Subsystem);
	}
	FModuleManager::Get().UnloadModulesAtShutdown();
	if (Broker)
	{
		Broker->Stop();
	}
	return Result;
}
