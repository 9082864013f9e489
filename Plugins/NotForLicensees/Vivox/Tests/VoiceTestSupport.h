// Test support for the voice plug-in: a handler that records every event line, a fixture that
// resets the simulated SDK, and a pump that runs the SDK and the game thread's window messages
// until both are quiet.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "CoreMinimal.h"
#include "HAL/PlatformProcess.h"
#include "VivoxClientApi/ClientConnection.h"
#include "VivoxClientApi/DebugClientApiEventHandler.h"
#include "VoiceSdkSimulation.h"
#include "WindowsApi.h"

namespace VoiceTest
{
// Runs the SDK worker and the game thread's window messages until neither has anything left.
inline bool Settle()
{
	for (int Round = 0; Round < 10000; ++Round)
	{
		if (!VoiceSdkSim::WaitIdle())
		{
			return false;
		}
		if (KovoWindows::PumpMessages() == 0 && VoiceSdkSim::WaitIdle() && KovoWindows::PendingMessageCount() == 0)
		{
			return true;
		}
	}
	return false;
}

// The number in a handle ("S12" -> 12).
inline int HandleNumber(const std::string& Handle) { return Handle.size() > 1 ? std::stoi(Handle.substr(1)) : -1; }

// Records each event's debug line and each assertion report, and the thread of each call.
class FRecordingHandler : public VivoxClientApi::WindowsMarshaller
{
public:
	FRecordingHandler() : WindowsMarshaller(GetModuleHandleW(nullptr)) {}

	void WriteLine(const char* Text) override
	{
		Lines.emplace_back(Text);
		bAllOnGameThread = bAllOnGameThread && IsInGameThread();
	}
	void onAssertionFailed(const char* Function, int Line, const char* Expression) override
	{
		Assertions.push_back(std::string(Function) + ": " + Expression);
		(void)Line;
		// The debug default: its line, and the end of the process while the switch is on.
		WindowsMarshaller::onAssertionFailed(Function, Line, Expression);
	}

	// Lines that contain the text.
	int Count(const std::string& Text) const
	{
		return static_cast<int>(std::count_if(Lines.begin(), Lines.end(), [&](const std::string& L) { return L.find(Text) != std::string::npos; }));
	}
	bool Has(const std::string& Text) const { return Count(Text) > 0; }
	bool HasAssertion(const std::string& Expression) const
	{
		return std::any_of(Assertions.begin(), Assertions.end(), [&](const std::string& A) { return A.find(Expression) != std::string::npos; });
	}
	void Clear()
	{
		Lines.clear();
		Assertions.clear();
	}

	std::vector<std::string> Lines;
	std::vector<std::string> Assertions;
	bool bAllOnGameThread = true;
};

constexpr const char* Server = "https://voice.example.test/api2/";
constexpr const char* Domain = "voice.example.test";

inline std::string ChannelUri(const std::string& Name) { return "sip:confctl-g-" + Name + "@" + Domain; }
inline std::string ParticipantUri(const std::string& Name) { return "sip:." + Name + ".@" + Domain; }

// Resets the simulated SDK and the Windows stand-in around each test. A sleep waits only until
// the SDK's worker is idle, so that a bounded wait sees every answer that will come and ends
// quickly on one that never does.
class FVoiceTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_FALSE(VoiceSdkSim::IsInitialized());
		VoiceSdkSim::Reset();
		KovoWindows::SetSleepHook([](DWORD) { VoiceSdkSim::WaitIdle(); });
		KovoWindows::ClearDebugOutput();
		VivoxClientApi::SetAbortOnAssertion(false);
		LiveStringsBefore = VoiceSdkSim::LiveStrings();
	}
	void TearDown() override
	{
		EXPECT_FALSE(VoiceSdkSim::IsInitialized());
		EXPECT_EQ(VoiceSdkSim::LiveStrings(), LiveStringsBefore) << "a vx_strdup copy was not freed";
		EXPECT_EQ(VoiceSdkSim::BadFrees(), 0) << "a text was freed twice or was not the SDK's";
		EXPECT_EQ(VoiceSdkSim::LiveMessages(), 0);
		// The SDK's handle checks are on: a request that named a handle the service does not
		// know is a fault of the client layer.
		for (const std::string& Fault : VoiceSdkSim::HandleFaults())
		{
			ADD_FAILURE() << Fault;
		}
		KovoWindows::SetSleepHook(nullptr);
		VoiceSdkSim::Reset();
	}

	int LiveStringsBefore = 0;
};
} // namespace VoiceTest
