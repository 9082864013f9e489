/*
 * Checks that voice starts unless the engine configuration turns it off, and that talkers are
 * registered once and removed once. The voice object is built without a subsystem.
 */
#include "VoiceInterfaceImpl.h"

#include <gtest/gtest.h>

TEST(OnlineVoiceImpl, InitFailsOnlyWhenVoiceIsSwitchedOff)
{
	FOnlineVoiceImpl Voice(nullptr);
	GConfig->RemoveKey(TEXT("OnlineSubsystem"), TEXT("bHasVoiceEnabled"), GEngineIni);
	// A missing key counts as enabled.
	EXPECT_TRUE(Voice.Init());

	GConfig->SetBool(TEXT("OnlineSubsystem"), TEXT("bHasVoiceEnabled"), false, GEngineIni);
	EXPECT_FALSE(Voice.Init());
	GConfig->RemoveKey(TEXT("OnlineSubsystem"), TEXT("bHasVoiceEnabled"), GEngineIni);

	EXPECT_FALSE(Voice.IsHeadsetPresent(0));
}

TEST(OnlineVoiceImpl, TalkersAreKeptOnceAndLocalUsersOnlyInRange)
{
	FOnlineVoiceImpl Voice(nullptr);
	EXPECT_TRUE(Voice.RegisterLocalTalker(0));
	// User 0 is accepted and 1 is already out of range.
	EXPECT_FALSE(Voice.RegisterLocalTalker(1));
	EXPECT_TRUE(Voice.UnregisterLocalTalker(0));
	EXPECT_FALSE(Voice.UnregisterLocalTalker(0));

	const FUniqueNetIdString Remote(TEXT("remote"));
	EXPECT_TRUE(Voice.RegisterRemoteTalker(Remote));
	// Registering an equal id again succeeds without adding a second entry, so one removal is
	// enough and the next one fails.
	EXPECT_TRUE(Voice.RegisterRemoteTalker(FUniqueNetIdString(TEXT("remote"))));
	EXPECT_TRUE(Voice.UnregisterRemoteTalker(Remote));
	EXPECT_FALSE(Voice.UnregisterRemoteTalker(Remote));
	EXPECT_FALSE(Voice.IsRemoteTalkerRegistered(FUniqueNetIdString(TEXT("remote"))));
}
