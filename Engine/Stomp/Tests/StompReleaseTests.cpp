// Releasing a client whose service thread is stuck in a name lookup: the game thread does not
// wait for the lookup. The program's own getaddrinfo holds lookups of one name, as a name server
// that does not answer would, and hands every other lookup to the system.
#include <gtest/gtest.h>

#include "EnginePump.h"
#include "StompClientLws.h"
#include "StompModule.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace KovoTesting;

namespace
{
constexpr const char* HeldHost = "held-lookup.stomp.test";
constexpr double WaitSeconds = 30.0;

// Lookups of HeldHost wait while the gate is closed; each fails once it opens, or after the
// time a resolver would give up (so that a client that does wait cannot hang the program).
class FLookupGate
{
public:
	static FLookupGate& Get()
	{
		static FLookupGate Gate;
		return Gate;
	}

	void Close()
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		bOpen = false;
	}

	void Open()
	{
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			bOpen = true;
		}
		Changed.notify_all();
	}

	int GetHeld()
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		return Held;
	}

	bool WaitForHeld(int Count)
	{
		std::unique_lock<std::mutex> Lock(Mutex);
		return Changed.wait_for(Lock, std::chrono::seconds(30), [&] { return Held >= Count; });
	}

	int Hold()
	{
		std::unique_lock<std::mutex> Lock(Mutex);
		++Held;
		Changed.notify_all();
		Changed.wait_for(Lock, std::chrono::seconds(20), [&] { return bOpen; });
		--Held;
		Changed.notify_all();
		return EAI_AGAIN;
	}

private:
	std::mutex Mutex;
	std::condition_variable Changed;
	bool bOpen = true;
	int Held = 0;
};
} // namespace

extern "C" int getaddrinfo(const char* Node, const char* Service, const struct addrinfo* Hints, struct addrinfo** Result)
{
	if (Node && std::strcmp(Node, HeldHost) == 0)
	{
		return FLookupGate::Get().Hold();
	}
	using FGetAddrInfo = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
	static const FGetAddrInfo System = reinterpret_cast<FGetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
	return System(Node, Service, Hints, Result);
}

TEST(StompClientRelease, AReleasedClientDoesNotWaitForItsThreadsNameLookup)
{
	// Clients released by earlier tests end on their own first.
	ASSERT_TRUE(PumpUntil([] { return FStompClientLws::GetReleasedThreadCount() == 0; }, WaitSeconds));
	FLookupGate& Gate = FLookupGate::Get();
	Gate.Close();
	int32 ConnectionErrors = 0;
	{
		TSharedRef<IStompClient> Client = FStompModule::Get().CreateClient(UTF8_TO_TCHAR((std::string("ws://") + HeldHost + ":61613/ws").c_str()));
		Client->OnConnectionError().AddLambda([&](const FString&) { ++ConnectionErrors; });
		Client->Connect();
		ASSERT_TRUE(Gate.WaitForHeld(1)) << "the connect step never looked the name up";
	}
	// The game thread got past the release while the lookup went on.
	EXPECT_EQ(Gate.GetHeld(), 1) << "releasing the client waited for its name lookup";
	EXPECT_EQ(FStompClientLws::GetReleasedThreadCount(), 1u);

	// The lookup ends; the thread ends after it and the module's tick joins it. Nothing reaches
	// the released client's handlers.
	Gate.Open();
	EXPECT_TRUE(PumpUntil([] { return FStompClientLws::GetReleasedThreadCount() == 0; }, WaitSeconds));
	PumpFrames(3);
	EXPECT_EQ(ConnectionErrors, 0);
}
