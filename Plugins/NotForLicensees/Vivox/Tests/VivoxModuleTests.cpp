// The voice module as the game uses it: the "VoiceChat" feature, its flags and held requests,
// the player states, and the console commands, over the client layer and the simulated SDK.
#include "VoiceTestSupport.h"

#include "Engine/World.h"
#include "EnginePump.h"
#include "LogCapture.h"
#include "QoGameState.h"
#include "Vivox/Vivox.h"

#include <limits>
#include <memory>

using namespace VivoxClientApi;
using namespace VoiceTest;
using VoiceSdkSim::RequestsOfKind;

namespace
{
const std::string SipDomain = "voice.vostrel.test";
std::string VoiceChannel(const std::string& Name) { return "sip:confctl-g-" + Name + "@" + SipDomain; }
std::string VoiceParticipant(const std::string& Name) { return "sip:." + Name + ".@" + SipDomain; }

// A game world with a game state and player states, set as the running engine's.
class FGameWorld
{
public:
	// The editor's context is created first, so code that simply took the first world would get
	// one without a game state or players. The game world has to be found by its type.
	FGameWorld()
	{
		GEngine = &Engine;
		FWorldContext& Editor = Engine.CreateNewWorldContext(EWorldType::Editor);
		Editor.SetCurrentWorld(&EditorWorld);
		EditorWorld.WorldType = EWorldType::Editor;
		FWorldContext& Game = Engine.CreateNewWorldContext(EWorldType::Game);
		World.WorldType = EWorldType::Game;
		Game.SetCurrentWorld(&World);
		World.SetGameState(&GameState);
	}
	// Tests hold this object as a local, so it is gone before the fixture's TearDown runs.
	// Clearing the pointer means the module shuts down with no engine rather than with a dangling
	// one.
	~FGameWorld() { GEngine = nullptr; }

	// Returns a reference that stays valid as more players are added: the vector may move its
	// unique_ptrs, but the player states stay where they are.
	AQoPlayerState& AddPlayer(const FString& PlayerName, const FString& Id)
	{
		Players.push_back(std::make_unique<AQoPlayerState>());
		AQoPlayerState& P = *Players.back();
		P.SetPlayerName(PlayerName);
		// An empty Id leaves UniqueId unset, which gives a player without an online identity.
		if (!Id.IsEmpty())
		{
			P.UniqueId.SetUniqueNetId(MakeShared<FUniqueNetIdString>(Id));
		}
		// The game state holds a plain pointer; Players keeps the ownership.
		GameState.PlayerArray.Add(&P);
		return P;
	}

	UEngine Engine;
	UWorld EditorWorld;
	UWorld World;
	AQoGameState GameState;
	std::vector<std::unique_ptr<AQoPlayerState>> Players;
};

// Gives each test a fresh FVivox, created but not started, so a test can add delegates or prepare
// the simulator before the connection begins. Requests go out through the module and are then read
// back from the simulator with RequestsOfKind.
class VivoxModuleTest : public FVoiceTest
{
protected:
	void SetUp() override
	{
		FVoiceTest::SetUp();
		// Speaking updates are logged at VeryVerbose and would be missing from the capture at a
		// lower setting.
		Log.SetCategoryVerbosity(LogQoVoiceChat, ELogVerbosity::VeryVerbose);
		Vivox = std::make_unique<FVivox>();
	}
	void TearDown() override
	{
		// As the engine does: shut down before deleting.
		if (Vivox)
		{
			// Some tests have already shut the module down themselves, so a second ShutdownModule
			// must do no harm.
			Vivox->ShutdownModule();
		}
		Vivox.reset();
		// A failed ASSERT leaves a test early, possibly with the plugin still loaded; unloading it
		// here keeps it from reaching the next test.
		if (FModuleManager::Get().IsModuleLoaded(TEXT("VoiceChatPlugin")))
		{
			FModuleManager::Get().UnloadModule(TEXT("VoiceChatPlugin"));
		}
		// The base fixture goes last, once nothing from the module is still using what it set up.
		FVoiceTest::TearDown();
	}

	// An ASSERT that fails in here returns from this helper only; the test itself carries on and
	// reports the failure.
	void Start()
	{
		Vivox->StartupModule();
		ASSERT_TRUE(Settle());
		ASSERT_TRUE(Vivox->IsConnected());
	}
	void LogIn(const FString& Name = TEXT("id-alice"), const FString& Token = TEXT("login-token"))
	{
		Vivox->Login(Name, Token);
		ASSERT_TRUE(Settle());
		ASSERT_TRUE(Vivox->IsLoggedIn());
	}
	// Joins and returns the session handle.
	std::string JoinChannel(const FString& Channel, const FString& Name = TEXT("id-alice"))
	{
		Vivox->JoinChannelUsingToken(Name, Channel, TEXT("join-token"));
		// ASSERT macros need a function returning void, so this helper, which returns a handle,
		// uses EXPECT.
		EXPECT_TRUE(Settle());
		auto Adds = RequestsOfKind(req_sessiongroup_add_session);
		// The handle comes from the latest add request on record. If this join sent none, the
		// result is an earlier join's handle, or empty when there was none.
		return Adds.empty() ? std::string() : Adds.back().Field("session_handle");
	}
	// Lists the channels asked for in request order, which lets a test show both which joins went
	// out and which were dropped.
	std::vector<std::string> AddSessionUris()
	{
		std::vector<std::string> Uris;
		for (auto& R : RequestsOfKind(req_sessiongroup_add_session))
		{
			Uris.push_back(R.Field("uri"));
		}
		return Uris;
	}

	// Declared before Vivox and therefore destroyed after it, so the capture is still there while
	// the module is being destroyed.
	KovoTesting::FLogCapture Log;
	std::unique_ptr<FVivox> Vivox;
};
} // namespace

TEST_F(VivoxModuleTest, TheModuleManagerLoadsThePluginAndTheGameFindsVoiceChat)
{
	// Removes the fixture's own module so that the one the module manager loads is the one under
	// test.
	Vivox.reset();
	FGameWorld Game;
	AQoPlayerState& Alice = Game.AddPlayer(TEXT("Alice"), TEXT("id-alice"));
	AQoPlayerState& Bob = Game.AddPlayer(TEXT("Bob"), TEXT("id-bob"));

	IModuleInterface* Module = FModuleManager::Get().LoadModule(TEXT("VoiceChatPlugin"));
	ASSERT_NE(Module, nullptr);
	ASSERT_TRUE(IModularFeatures::Get().IsModularFeatureAvailable(IVoiceChatFeature::GetModularFeatureName()));
	IVoiceChatFeature& Voice = IModularFeatures::Get().GetModularFeature<IVoiceChatFeature>(IVoiceChatFeature::GetModularFeatureName());
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Voice.IsConnected());
	EXPECT_EQ(RequestsOfKind(req_connector_create)[0].Field("server_address"), "https://api.voice.vostrel.test/api2/");

	Voice.Login(TEXT("id-alice"), TEXT("tok"));
	// Sent without waiting for the login: the module holds the join and issues it once the login
	// succeeds.
	Voice.JoinChannelUsingToken(TEXT("id-alice"), TEXT("squad-7"), TEXT("chan-tok"));
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Voice.IsLoggedIn());
	EXPECT_EQ(Voice.GetCurrentChannel(), FString(VoiceChannel("squad-7")));

	const std::string S = RequestsOfKind(req_sessiongroup_add_session).back().Field("session_handle");
	VoiceSdkSim::AddParticipant(S, VoiceParticipant("id-bob"));
	VoiceSdkSim::UpdateParticipant(S, VoiceParticipant("id-bob"), 1, true, 0.6);
	ASSERT_TRUE(Settle());
	// The name inside the participant URI is matched against the players' unique ids, not their
	// display names, so Bob changes and Alice does not.
	EXPECT_EQ(Bob.bIsTalking, 1);
	EXPECT_EQ(Alice.bIsTalking, 0);

	Voice.MutePlayer(TEXT("id-bob"));
	ASSERT_TRUE(Settle());
	// The mute was made as "id-bob"; the lookup ignores case.
	EXPECT_TRUE(Voice.IsPlayerMuted(TEXT("ID-BOB")));
	EXPECT_EQ(Bob.bIsVoiceMuted, 1);
	ASSERT_EQ(RequestsOfKind(req_session_set_participant_mute_for_me).size(), 1u);
	EXPECT_EQ(RequestsOfKind(req_session_set_participant_mute_for_me)[0].Field("participant_uri"), VoiceParticipant("id-bob"));

	Voice.SetSpeakerVolume(1.0f);
	Voice.SetMicrophoneVolume(0.0f);
	Voice.SetInputDevice(TEXT("HEADSET microphone"));
	ASSERT_TRUE(Settle());
	// Full volume maps to 60 on the SDK's scale, while zero volume on the microphone is sent as a
	// mute instead of a level.
	EXPECT_EQ(RequestsOfKind(req_connector_set_local_speaker_volume).back().Field("volume"), "60");
	EXPECT_EQ(RequestsOfKind(req_connector_mute_local_mic).back().Field("mute"), "1");
	// The game chooses a device by its display name in whatever case; the SDK receives the
	// device's id.
	EXPECT_EQ(RequestsOfKind(req_aux_set_capture_device).back().Field("capture_device_id"), "capture-headset");
	EXPECT_TRUE(Voice.IsUsingChosenInputDevice());

	Voice.LeaveChannel(TEXT("id-alice"), TEXT("squad-7"));
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Voice.GetCurrentChannel().IsEmpty());
	// No update said that Bob stopped talking. Leaving the channel clears the flag.
	EXPECT_EQ(Bob.bIsTalking, 0);
	Voice.Logout(TEXT("id-alice"));
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Voice.IsLoggedIn());
	EXPECT_EQ(RequestsOfKind(req_account_logout).size(), 1u);

	EXPECT_TRUE(FModuleManager::Get().UnloadModule(TEXT("VoiceChatPlugin")));
	// Unloading must also withdraw the feature, or the game would still find a voice chat whose
	// module is gone.
	EXPECT_FALSE(IModularFeatures::Get().IsModularFeatureAvailable(IVoiceChatFeature::GetModularFeatureName()));
	EXPECT_FALSE(VoiceSdkSim::IsInitialized());
}

TEST_F(VivoxModuleTest, ConnectionBroadcastsAfterTheFlagIsSetOnTheGameThread)
{
	bool bSeenConnected = false;
	bool bOnGameThread = false;
	// Added before Start, because the broadcast comes during the connection. The lambda records
	// the flag as it stands inside the callback, which proves that it was set before the
	// broadcast.
	Vivox->AddOnVoiceChatConnectedDelegate(FOnVoiceChatConnectedDelegate::CreateLambda([&] {
		bSeenConnected = Vivox->IsConnected();
		bOnGameThread = IsInGameThread();
	}));
	int JoinFailures = 0;
	const FDelegateHandle Handle =
		Vivox->AddOnVoiceChannelJoinFailedDelegate(FOnVoiceChannelJoinFailedDelegate::CreateLambda([&] { ++JoinFailures; }));
	Start();
	EXPECT_TRUE(bSeenConnected);
	EXPECT_TRUE(bOnGameThread);
	Vivox->ClearOnVoiceChannelJoinFailedDelegate(Handle);
	// Broadcast by hand after the handle was cleared: the count staying at 0 shows that the
	// delegate is really gone.
	Vivox->OnVoiceChannelJoinFailed.Broadcast();
	EXPECT_EQ(JoinFailures, 0);
	// A handle that was never bound to anything must be accepted as well.
	Vivox->ClearOnVoiceChannelJoinFailedDelegate(FDelegateHandle());
}

TEST_F(VivoxModuleTest, ConsoleCommands)
{
	// The command works in lower case and before the module has started.
	EXPECT_TRUE(Vivox->Exec(nullptr, TEXT("vivoxinfo"), *GLog));
	EXPECT_TRUE(Log.HasLine(TEXT("Connected: NO")));
	EXPECT_TRUE(Log.HasLine(TEXT("Logged in: NO")));
	EXPECT_TRUE(Log.HasLine(TEXT("Channel: NO CHANNEL")));
	// The whole word has to match; returning false leaves the command for other handlers.
	EXPECT_FALSE(Vivox->Exec(nullptr, TEXT("VIVOXINFOX"), *GLog));
	EXPECT_FALSE(Vivox->Exec(nullptr, TEXT("STAT FPS"), *GLog));

	Start();
	LogIn();
	JoinChannel(TEXT("lobby"));
	// Drops the earlier report, so the lines checked next can only come from the second one.
	Log.Clear();
	EXPECT_TRUE(Vivox->Exec(nullptr, TEXT("VIVOXINFO"), *GLog));
	EXPECT_TRUE(Log.HasLine(TEXT("Connected: YES")));
	EXPECT_TRUE(Log.HasLine(FString(("Channel: " + VoiceChannel("lobby")).c_str())));

	// A held join goes out on the debug command, in test builds only.
	VoiceSdkSim::HoldNext(req_sessiongroup_add_session);
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("b"), TEXT("t"));
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("c"), TEXT("t"));
	// The join to "b" is already with the service and unanswered, so "c" is kept as the pending
	// one.
	EXPECT_EQ(Vivox->PendingJoinChannel, FString(TEXT("c")));
	FBuildFlavour::SetShippingForTest(true);
	EXPECT_FALSE(Vivox->Exec(nullptr, TEXT("VIVOXDELAYJOINDEBUG"), *GLog));
	// Restored before the next command, which the shipping flavour would refuse.
	FBuildFlavour::ResetForTest();
	EXPECT_TRUE(Vivox->Exec(nullptr, TEXT("vivoxdelayjoindebug"), *GLog));
	EXPECT_EQ(Vivox->PendingJoinChannel, FString(TEXT("c"))) << "still joining b: held again";
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	// When "b" is answered, the pending "c" goes out without another command.
	EXPECT_EQ(AddSessionUris().back(), VoiceChannel("c"));
	EXPECT_EQ(Vivox->GetCurrentChannel(), FString(VoiceChannel("c")));
}

TEST_F(VivoxModuleTest, LoginsAreHeldAndIssuedAtTheRightMoments)
{
	Start();
	LogIn();
	VoiceSdkSim::ClearRequests();
	// The module answers this itself, with a log line and no request to the SDK.
	Vivox->Login(TEXT("id-alice"), TEXT("again"));
	EXPECT_TRUE(Log.HasLine(TEXT("Already logged in")));
	EXPECT_TRUE(RequestsOfKind(req_account_anonymous_login).empty());

	// Two logins during a logout: only the second goes out, when the logout completes.
	VoiceSdkSim::HoldNext(req_account_logout);
	Vivox->Logout(TEXT("id-alice"));
	Vivox->Login(TEXT("id-first"), TEXT("t1"));
	Vivox->Login(TEXT("id-second"), TEXT("t2"));
	EXPECT_TRUE(Log.HasLine(TEXT("Delaying login until logout is complete")));
	ASSERT_TRUE(Settle());
	// The logout's answer is still held, so a login showing up here would have been sent too
	// early.
	EXPECT_TRUE(RequestsOfKind(req_account_anonymous_login).empty());
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	auto Logins = RequestsOfKind(req_account_anonymous_login);
	ASSERT_EQ(Logins.size(), 1u);
	EXPECT_EQ(Logins[0].Field("account_name"), "id-second");
	EXPECT_TRUE(Vivox->IsLoggedIn());
	// The held credentials are cleared once they have been used, so a later logout cannot send
	// them again.
	EXPECT_TRUE(Vivox->PendingLoginToken.IsEmpty());

	// While logging in, another login only logs.
	Vivox->Logout(TEXT("id-second"));
	ASSERT_TRUE(Settle());
	VoiceSdkSim::HoldNext(req_account_anonymous_login);
	Vivox->Login(TEXT("id-third"), TEXT("t3"));
	Vivox->Login(TEXT("id-fourth"), TEXT("t4"));
	EXPECT_TRUE(Log.HasLine(TEXT("Already logging in")));
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	// The two are id-second and id-third. Unlike a login made during a logout, id-fourth was
	// dropped rather than held.
	EXPECT_EQ(RequestsOfKind(req_account_anonymous_login).size(), 2u);
}

TEST_F(VivoxModuleTest, FailedOrRefusedRequestsLeaveNoFlagSet)
{
	Start();
	// A login the service refuses.
	VoiceSdkSim::SetCredentialValidator([](const std::string&, const std::string& C) { return C == "bad" ? VX_E_ACCESS_DENIED : 0; });
	Vivox->Login(TEXT("id-alice"), TEXT("bad"));
	ASSERT_TRUE(Settle());
	// The flag must fall on failure too, since a login made while it is set is turned away as
	// already logging in.
	EXPECT_FALSE(Vivox->bLoggingIn);
	EXPECT_FALSE(Vivox->IsLoggedIn());

	// A login the client layer refuses at once (no name): no event, yet the flag is cleared.
	Vivox->Login(TEXT(""), TEXT("t"));
	EXPECT_FALSE(Vivox->bLoggingIn);
	EXPECT_TRUE(Log.HasLine(TEXT("Login failed: Invalid argument"), ELogVerbosity::Warning));

	LogIn();
	// A join with a channel name that would change the SIP URI is refused at once.
	VoiceSdkSim::ClearRequests();
	// The '@' would end the user part of the URI early and put the rest of the name where the
	// domain belongs.
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("x@evil.example"), TEXT("t"));
	EXPECT_FALSE(Vivox->bJoining);
	EXPECT_TRUE(Log.HasLine(TEXT("JoinChannel failed: Invalid argument"), ELogVerbosity::Warning));
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(RequestsOfKind(req_sessiongroup_add_session).empty());
	// ... and the next join goes out.
	JoinChannel(TEXT("lobby"));
	EXPECT_EQ(Vivox->GetCurrentChannel(), FString(VoiceChannel("lobby")));

	// A logout of a name that never logged in waits for nothing.
	Vivox->Logout(TEXT("id-stranger"));
	// No completion event will come for this name, so a flag left set would hold back later logins
	// for good.
	EXPECT_FALSE(Vivox->bLoggingOut);

	// A failed logout keeps the login and clears the logout flag.
	Vivox->Login(TEXT("id-alice"), TEXT("t"));
	ASSERT_TRUE(Settle());
	VoiceSdkSim::FailNext(req_account_logout, VX_E_FAILED);
	Vivox->Logout(TEXT("id-alice"));
	// Here a request really is outstanding, so the flag stays set until the failure arrives.
	EXPECT_TRUE(Vivox->bLoggingOut);
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Vivox->bLoggingOut);
	EXPECT_TRUE(Vivox->IsLoggedIn());
	// FailNext covered one request, so this second logout succeeds, which also shows that the
	// failed one did not block it.
	Vivox->Logout(TEXT("id-alice"));
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Vivox->bLoggingOut);
	EXPECT_FALSE(Vivox->IsLoggedIn());
}

TEST_F(VivoxModuleTest, JoinsAreHeldUntilTheLoginOrThePreviousJoinEnds)
{
	Start();
	// With no login under way there is nothing to wait for, so this join is dropped. The list
	// checked below starts with "held", not "early".
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("early"), TEXT("t"));
	EXPECT_TRUE(Log.HasLine(TEXT("Not logged in, cannot join a channel")));
	VoiceSdkSim::HoldNext(req_account_anonymous_login);
	Vivox->Login(TEXT("id-alice"), TEXT("t"));
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("held"), TEXT("t"));
	EXPECT_TRUE(Log.HasLine(TEXT("Delaying join until login is successful")));
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	EXPECT_EQ(AddSessionUris(), std::vector<std::string>{VoiceChannel("held")}) << "only the latest held join";

	// Several joins during a join: the latest is issued when it ends, and the module moves to it.
	VoiceSdkSim::HoldNext(req_sessiongroup_add_session);
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("one"), TEXT("t"));
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("two"), TEXT("t"));
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("three"), TEXT("t"));
	EXPECT_TRUE(Log.HasLine(TEXT("Delaying join until previous join is complete")));
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	// "two" never reached the service, because "three" replaced it as the pending join.
	EXPECT_EQ(AddSessionUris(), (std::vector<std::string>{VoiceChannel("held"), VoiceChannel("one"), VoiceChannel("three")}));
	EXPECT_EQ(Vivox->GetCurrentChannel(), FString(VoiceChannel("three")));

	// A logout ends the join in progress; a join right after it waits for the next login.
	Vivox->Logout(TEXT("id-alice"));
	// Checked before Settle: the flag falls inside the Logout call, not when its answer arrives.
	EXPECT_FALSE(Vivox->bJoining);
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("after"), TEXT("t"));
	ASSERT_TRUE(Settle());
	// Still the three joins from before; "after" has been kept back without being sent.
	EXPECT_EQ(AddSessionUris().size(), 3u);
	LogIn();
	// The held join outlives the logout and goes out with the next successful login.
	EXPECT_EQ(AddSessionUris().back(), VoiceChannel("after"));
}

TEST_F(VivoxModuleTest, VolumesMapOntoTheClientLayersRangeAndKeepTheUsersMute)
{
	Start();
	VoiceSdkSim::ClearRequests();
	struct FCase
	{
		float Volume;
		const char* Mute;  // the speaker mute sent, or null for none
		const char* Level; // the level sent, or null for none
	};
	// The rows build on each other, since a mute is sent only when it changes. Levels follow 40 +
	// 20 * volume: 1.0 gives 60, 0.5 gives 50, and 0.01 gives 40.2, sent as 40. A huge positive
	// volume still unmutes after the -1 row although its level is refused; infinity then finds
	// nothing to change, and NaN counts as silence.
	const FCase Cases[] = {
		{0.0f, "1", nullptr},
		{1.0f, "0", "60"},
		{0.5f, nullptr, "50"},
		{0.01f, nullptr, "40"},
		{2.0f, nullptr, nullptr}, // 80 is refused; the level stays
		{-1.0f, "1", nullptr},
		{1e30f, "0", nullptr},
		{std::numeric_limits<float>::infinity(), nullptr, nullptr},
		{std::numeric_limits<float>::quiet_NaN(), "1", nullptr},
	};
	for (const FCase& Case : Cases)
	{
		// Leaves this row's own requests as the only ones to count.
		VoiceSdkSim::ClearRequests();
		Vivox->SetSpeakerVolume(Case.Volume);
		ASSERT_TRUE(Settle());
		auto Mutes = RequestsOfKind(req_connector_mute_local_speaker);
		auto Levels = RequestsOfKind(req_connector_set_local_speaker_volume);
		ASSERT_EQ(Mutes.size(), Case.Mute ? 1u : 0u) << Case.Volume;
		ASSERT_EQ(Levels.size(), Case.Level ? 1u : 0u) << Case.Volume;
		if (Case.Mute)
		{
			EXPECT_EQ(Mutes[0].Field("mute"), Case.Mute) << Case.Volume;
		}
		if (Case.Level)
		{
			EXPECT_EQ(Levels[0].Field("volume"), Case.Level) << Case.Volume;
		}
	}

	// The user's microphone mute outlives a volume change; the volume's own mute does not.
	VoiceSdkSim::ClearRequests();
	Vivox->SetMicrophoneMuted(true);
	// 40 + 20 * 0.8 is 56. The level goes out, but no unmute goes with it, because the mute was
	// the user's own choice.
	Vivox->SetMicrophoneVolume(0.8f);
	ASSERT_TRUE(Settle());
	auto MicMutes = RequestsOfKind(req_connector_mute_local_mic);
	ASSERT_EQ(MicMutes.size(), 1u);
	EXPECT_EQ(MicMutes[0].Field("mute"), "1");
	EXPECT_EQ(RequestsOfKind(req_connector_set_local_mic_volume).back().Field("volume"), "56");
	Vivox->SetMicrophoneMuted(false);
	Vivox->SetMicrophoneVolume(0.0f);
	Vivox->SetMicrophoneVolume(0.5f);
	ASSERT_TRUE(Settle());
	MicMutes = RequestsOfKind(req_connector_mute_local_mic);
	// The requests were not cleared in between, so the first mute is still counted. The three new
	// ones are the user's unmute, the mute for volume 0, and the unmute for volume 0.5.
	ASSERT_EQ(MicMutes.size(), 4u);
	EXPECT_EQ(MicMutes[1].Field("mute"), "0");
	EXPECT_EQ(MicMutes[2].Field("mute"), "1");
	EXPECT_EQ(MicMutes[3].Field("mute"), "0");
}

TEST_F(VivoxModuleTest, AMicrophoneMuteAskedDuringAJoinIsAppliedAfterIt)
{
	Start();
	LogIn();
	VoiceSdkSim::ClearRequests();
	VoiceSdkSim::HoldNext(req_sessiongroup_add_session);
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("lobby"), TEXT("t"));
	Vivox->SetMicrophoneMuted(true);
	ASSERT_TRUE(Settle());
	// The join is unanswered and the mute has not been sent; the module remembers it and sends it
	// once the join ends.
	EXPECT_TRUE(RequestsOfKind(req_connector_mute_local_mic).empty());
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	auto Mutes = RequestsOfKind(req_connector_mute_local_mic);
	ASSERT_EQ(Mutes.size(), 1u);
	EXPECT_EQ(Mutes[0].Field("mute"), "1");
}

TEST_F(VivoxModuleTest, TheMuteListIgnoresCaseAndReMutesPlayersWhoJoinLater)
{
	FGameWorld Game;
	AQoPlayerState& Bob = Game.AddPlayer(TEXT("Bob"), TEXT("id-bob"));
	Start();
	// Before any join the request fails, yet the list and the player state change.
	Vivox->MutePlayer(TEXT("id-bob"));
	Vivox->MutePlayer(TEXT("ID-Bob"));
	// Two spellings of one id make a single entry, so a single unmute is enough to remove it.
	EXPECT_EQ(Vivox->MutedPlayers.Num(), 1);
	EXPECT_EQ(Bob.bIsVoiceMuted, 1);
	EXPECT_TRUE(Log.HasLine(TEXT("Vivox::MutePlayer returned status of 1001 (No such object)"), ELogVerbosity::Warning));

	LogIn();
	const std::string S = JoinChannel(TEXT("lobby"));
	// Clears the earlier mute attempts so that the one counted below comes from the participant's
	// arrival.
	VoiceSdkSim::ClearRequests();
	VoiceSdkSim::AddParticipant(S, VoiceParticipant("Id-BOB"));
	ASSERT_TRUE(Settle());
	auto Mutes = RequestsOfKind(req_session_set_participant_mute_for_me);
	ASSERT_EQ(Mutes.size(), 1u);
	// The request carries the URI exactly as the service spelled it, not the spelling in the mute
	// list.
	EXPECT_EQ(Mutes[0].Field("participant_uri"), VoiceParticipant("Id-BOB"));
	EXPECT_EQ(Mutes[0].Field("mute"), "1");

	// A third spelling still finds the entry and resets the player state with it.
	Vivox->UnMutePlayer(TEXT("iD-bOb"));
	EXPECT_FALSE(Vivox->IsPlayerMuted(TEXT("id-bob")));
	EXPECT_EQ(Vivox->MutedPlayers.Num(), 0);
	EXPECT_EQ(Bob.bIsVoiceMuted, 0);
}

TEST_F(VivoxModuleTest, DevicesAreListedWideAndChosenByName)
{
	Start();
	TArray<FString> Names;
	// A leftover entry shows that the call replaces the array's contents: two names come back, not
	// three.
	Names.Add(TEXT("stale"));
	Vivox->GetInputDeviceNames(Names);
	ASSERT_EQ(Names.Num(), 2);
	EXPECT_EQ(Names[0], FString(TEXT("Headset Microphone")));
	// An accented o takes two bytes in UTF-8, which accounts for the two question marks. The
	// comparison is explicit about case because FString's == ignores it.
	EXPECT_TRUE(Names[1].Equals(TEXT("Micr??fono USB"), ESearchCase::CaseSensitive)) << Names[1].ToUtf8();
	Vivox->GetOutputDeviceNames(Names);
	EXPECT_EQ(Names.Num(), 2);

	EXPECT_FALSE(Vivox->IsUsingChosenInputDevice());
	// The game gets its names from the list above, so a listed name must work as a choice,
	// question marks included and in whatever case.
	Vivox->SetInputDevice(TEXT("micr??fono usb"));
	EXPECT_TRUE(Vivox->IsUsingChosenInputDevice()) << "the input answer changes at once";
	Vivox->SetOutputDevice(TEXT("HEADSET EARPHONE"));
	ASSERT_TRUE(Settle());
	EXPECT_EQ(RequestsOfKind(req_aux_set_capture_device).back().Field("capture_device_id"), "capture-usb");
	EXPECT_EQ(RequestsOfKind(req_aux_set_render_device).back().Field("render_device_id"), "render-headset");
	// The output answer is read after Settle, whereas the input answer above was already right
	// before it.
	EXPECT_TRUE(Vivox->IsUsingChosenOutputDevice());

	// An unknown name goes back to the system's device.
	Vivox->SetInputDevice(TEXT("Micr\u00f3fono USB"));
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Vivox->IsUsingChosenInputDevice());
	EXPECT_EQ(RequestsOfKind(req_aux_set_capture_device).back().Field("capture_device_id"), "Default System Device");
}

TEST_F(VivoxModuleTest, AnEmptyDeviceListSelectsTheSystemDevice)
{
	// Set before Start, so the module finds no capture devices from the beginning.
	VoiceSdkSim::SetCaptureDevices({}, VoiceSdkSim::FDevice{});
	Start();
	TArray<FString> Names;
	Vivox->GetInputDeviceNames(Names);
	EXPECT_EQ(Names.Num(), 0);
	Vivox->SetInputDevice(TEXT("Headset Microphone"));
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Vivox->IsUsingChosenInputDevice());
	// No request is needed here. The fallback in the test above did send one, because it had to
	// replace a chosen device.
	EXPECT_TRUE(RequestsOfKind(req_aux_set_capture_device).empty());
}

TEST_F(VivoxModuleTest, PlayerStatesFollowTalkingAndChannelExits)
{
	FGameWorld Game;
	AQoPlayerState& Alice = Game.AddPlayer(TEXT("Alice"), TEXT("id-alice"));
	AQoPlayerState& Bob = Game.AddPlayer(TEXT("Bob"), TEXT("id-bob"));
	// The same id in another case, so one participant matches two player states.
	AQoPlayerState& BobTwin = Game.AddPlayer(TEXT("Bobby"), TEXT("ID-BOB"));
	AQoPlayerState& Nobody = Game.AddPlayer(TEXT("Nobody"), TEXT(""));
	// The player array may contain null entries, and the walk over it has to skip them.
	Game.GameState.PlayerArray.Add(nullptr);
	Start();
	LogIn();
	const std::string S = JoinChannel(TEXT("lobby"));
	VoiceSdkSim::AddParticipant(S, VoiceParticipant("id-bob"));
	VoiceSdkSim::UpdateParticipant(S, VoiceParticipant("id-bob"), 1, true, 0.4);
	VoiceSdkSim::UpdateParticipant(S, VoiceParticipant("id-alice"), 1, true, 0.3, false, true);
	ASSERT_TRUE(Settle());
	EXPECT_EQ(Bob.bIsTalking, 1);
	EXPECT_EQ(BobTwin.bIsTalking, 1) << "every match is updated";
	EXPECT_EQ(Alice.bIsTalking, 1) << "the local player's own flag follows its updates";
	EXPECT_EQ(Nobody.bIsTalking, 0);
	EXPECT_TRUE(Nobody.UniqueId.ToString().Equals(TEXT("INVALID"), ESearchCase::CaseSensitive));
	// Updates arrive very often, so they are logged one level lower than Verbose.
	EXPECT_FALSE(Log.HasLine(TEXT("onParticipantUpdated"), ELogVerbosity::Verbose));
	EXPECT_TRUE(Log.HasLine(TEXT("speaking:1"), ELogVerbosity::VeryVerbose));

	VoiceSdkSim::RemoveParticipant(S, VoiceParticipant("id-bob"), 0);
	ASSERT_TRUE(Settle());
	EXPECT_EQ(Bob.bIsTalking, 0);

	// A normal leave of the current channel empties it and clears every talking flag.
	Vivox->LeaveChannel(TEXT("id-alice"), TEXT("lobby"));
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Vivox->GetCurrentChannel().IsEmpty());
	EXPECT_EQ(Alice.bIsTalking, 0);

	// A disconnection clears them too.
	const std::string S2 = JoinChannel(TEXT("lobby"));
	VoiceSdkSim::UpdateParticipant(S2, VoiceParticipant("id-alice"), 1, false, 0.1, false, true);
	VoiceSdkSim::UpdateParticipant(S2, VoiceParticipant("id-alice"), 1, true, 0.2, false, true);
	ASSERT_TRUE(Settle());
	EXPECT_EQ(Alice.bIsTalking, 1);
	// Nobody reported that Alice stopped talking, so the flag can only fall because of the
	// disconnect.
	Vivox->Disconnect();
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Vivox->IsConnected());
	EXPECT_EQ(Alice.bIsTalking, 0);
}

TEST_F(VivoxModuleTest, ChannelExitsBroadcastJoinFailuresOnce)
{
	Start();
	int Failures = 0;
	// Counts broadcasts over the whole test, so each check below compares with the running total.
	Vivox->AddOnVoiceChannelJoinFailedDelegate(FOnVoiceChannelJoinFailedDelegate::CreateLambda([&] { ++Failures; }));
	LogIn();
	std::string S = JoinChannel(TEXT("lobby"));
	ASSERT_EQ(Vivox->GetCurrentChannel(), FString(VoiceChannel("lobby")));

	// The service ends the current channel with 500: one broadcast and a warning.
	VoiceSdkSim::EndSession(S, VX_E_CONNECTION_TERMINATED);
	ASSERT_TRUE(Settle());
	EXPECT_EQ(Failures, 1);
	EXPECT_TRUE(Log.HasLine(FString(("Channel join failed id-alice " + VoiceChannel("lobby")).c_str()), ELogVerbosity::Warning));
	EXPECT_TRUE(Vivox->GetCurrentChannel().IsEmpty());

	// A refused join empties CurrentChannel without a broadcast.
	S = JoinChannel(TEXT("lobby"));
	VoiceSdkSim::SetRefusedChannel(VoiceChannel("closed"), VX_E_ACCESS_DENIED);
	JoinChannel(TEXT("closed"));
	EXPECT_TRUE(Vivox->GetCurrentChannel().IsEmpty());
	EXPECT_FALSE(Vivox->bJoining);
	EXPECT_EQ(Failures, 1);

	// The exit of the channel being joined broadcasts too.
	VoiceSdkSim::HoldNext(req_sessiongroup_add_session);
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("shaky"), TEXT("t"));
	ASSERT_TRUE(Settle());
	// The request is on record even though its answer is held, which is how the test learns the
	// handle of an unfinished session.
	const std::string Shaky = RequestsOfKind(req_sessiongroup_add_session).back().Field("session_handle");
	VoiceSdkSim::EndSession(Shaky, VX_E_FAILED);
	ASSERT_TRUE(Settle());
	EXPECT_EQ(Failures, 2);
	EXPECT_FALSE(Vivox->bJoining);
	// The join's answer now arrives for a session that has already ended and must not count as a
	// second failure.
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	EXPECT_EQ(Failures, 2);
}

TEST_F(VivoxModuleTest, HostileParticipantUrisNeverEndTheProcess)
{
	// The length of ".@" plus the domain, which is what follows the name in a participant URI.
	const int32 Suffix = 2 + FCString::Strlen(FVivox::VoiceSipDomain);
	struct FCase
	{
		FString Uri;
		FString Name;
	};
	// The name is what remains after dropping the five characters "sip:." and the last Suffix
	// characters; a text too short for both gives an empty name. Suffix is 2 + 18 = 20 for this
	// domain, so the last row loses "other.domain.example", also 20 characters, and keeps
	// "evil.@".
	const FCase Cases[] = {
		{TEXT(""), TEXT("")},
		{TEXT("sip:"), TEXT("")},
		{TEXT("sip:.@x"), TEXT("")},
		{FString(TEXT("sip:.")) + FString::ChrN(Suffix, u'x'), TEXT("")},
		{FString(TEXT("sip:.")) + TEXT("a") + FString::ChrN(Suffix, u'x'), TEXT("a")},
		{FString(VoiceParticipant("id-bob").c_str()), TEXT("id-bob")},
		{FString(TEXT("sip:.evil.@other.domain.example")), TEXT("evil.@")},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_TRUE(FVivox::PlayerNameFromParticipantUri(Case.Uri).Equals(Case.Name, ESearchCase::CaseSensitive)) << Case.Uri.ToUtf8();
	}

	FGameWorld Game;
	// A player with neither name nor id, which an empty name taken from a malformed URI must not
	// match.
	AQoPlayerState& Invalid = Game.AddPlayer(TEXT(""), TEXT(""));
	Start();
	// Puts an empty name on the mute path too, before participants whose names come out empty
	// arrive.
	Vivox->MutePlayer(TEXT(""));
	LogIn();
	const std::string S = JoinChannel(TEXT("lobby"));
	// These URIs are too short to hold a name, and the last one is not valid UTF-8 either.
	for (const char* Uri : {"sip:", "sip:.x", "sip:\xFF\xFE"})
	{
		VoiceSdkSim::AddParticipant(S, Uri);
		VoiceSdkSim::UpdateParticipant(S, Uri, 1, true, 1.0);
		VoiceSdkSim::RemoveParticipant(S, Uri, 2);
	}
	ASSERT_TRUE(Settle());
	EXPECT_EQ(Invalid.bIsTalking, 0);
	EXPECT_TRUE(Vivox->IsLoggedIn());
}

TEST_F(VivoxModuleTest, NamesAreNarrowedAndTokensNeverLogged)
{
	Start();
	Vivox->Login(TEXT("J\u00f6rg"), TEXT("SECRET-LOGIN-TOKEN"));
	ASSERT_TRUE(Settle());
	auto Logins = RequestsOfKind(req_account_anonymous_login);
	ASSERT_EQ(Logins.size(), 1u);
	// The accented letter is one wide character and becomes one question mark, which the account
	// name accepts.
	EXPECT_EQ(Logins[0].Field("account_name"), "J?rg");
	EXPECT_EQ(Logins[0].Field("credentials"), "SECRET-LOGIN-TOKEN");
	EXPECT_TRUE(Log.HasLine(TEXT("replaced with '?'")));
	Vivox->JoinChannelUsingToken(TEXT("J\u00f6rg"), TEXT("lobby"), TEXT("SECRET-JOIN-TOKEN"));
	ASSERT_TRUE(Settle());
	// The token has to reach the SDK unchanged even though it must stay out of the logs.
	EXPECT_EQ(RequestsOfKind(req_sessiongroup_add_session).back().Field("access_token"), "SECRET-JOIN-TOKEN");
	Vivox->Exec(nullptr, TEXT("VIVOXINFO"), *GLog);
	// Searched after the info command has run, so its report is covered along with the login and
	// join lines. The debugger output is a separate channel and gets its own check.
	EXPECT_FALSE(Log.GetText().Contains(TEXT("SECRET")));
	EXPECT_EQ(KovoWindows::GetDebugOutput().find("SECRET"), std::string::npos);
}

TEST_F(VivoxModuleTest, TheEngineLoopDeliversTheSdksMessagesOnTheGameThread)
{
	Vivox->StartupModule();
	// No explicit pumping: the frame's ticker dispatches the hidden window's messages.
	ASSERT_TRUE(KovoTesting::PumpUntil([&] { return Vivox->IsConnected(); }));
	Vivox->Login(TEXT("id-alice"), TEXT("t"));
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("lobby"), TEXT("t"));
	ASSERT_TRUE(KovoTesting::PumpUntil([&] { return !Vivox->GetCurrentChannel().IsEmpty(); }));
	EXPECT_TRUE(Vivox->IsLoggedIn());
	// The SDK raises its notifications on its worker thread, so the state seen above must have
	// been handed over to the game thread through the window's messages.
	for (std::thread::id Id : VoiceSdkSim::NotificationThreads())
	{
		EXPECT_EQ(Id, VoiceSdkSim::WorkerThread());
	}
}

TEST_F(VivoxModuleTest, ADisconnectEndsLoginLogoutAndChannelOnceAndALaterConnectAndLoginWork)
{
	struct FCase
	{
		const char* Name;
		std::function<void()> Run; // Disconnect is among its steps
		// How often each event must appear in the log, in the same order as the numbers that close
		// each case.
		int LoginFailed, LogoutCompleted, ChannelExited;
	};
	// Each login has to end in exactly one event. Once logged in, that is one completed logout,
	// whether Logout came before the disconnect, after it or not at all. A login still in progress
	// ends as one failed login instead, and its held join is dropped.
	const FCase Cases[] = {
		{"disconnect while logged in, in a channel",
			[this] {
				LogIn();
				JoinChannel(TEXT("lobby"));
				Vivox->Disconnect();
			},
			0, 1, 1},
		{"logout, then disconnect before its answer",
			[this] {
				LogIn();
				VoiceSdkSim::HoldNext(req_account_logout);
				Vivox->Logout(TEXT("id-alice"));
				Vivox->Disconnect();
				VoiceSdkSim::ReleaseHeld(); // the late answer finds no login
			},
			0, 1, 0},
		{"disconnect, then logout",
			[this] {
				LogIn();
				Vivox->Disconnect();
				Vivox->Logout(TEXT("id-alice"));
			},
			0, 1, 0},
		{"disconnect while logging in, with a join held",
			[this] {
				VoiceSdkSim::HoldNext(req_account_anonymous_login);
				Vivox->Login(TEXT("id-alice"), TEXT("t"));
				Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("lobby"), TEXT("t"));
				Vivox->Disconnect();
			},
			1, 0, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// The old module is destroyed first; assigning the new one directly would build it while
		// the old one still existed.
		Vivox.reset();
		Vivox = std::make_unique<FVivox>();
		int JoinFailures = 0;
		Vivox->AddOnVoiceChannelJoinFailedDelegate(FOnVoiceChannelJoinFailedDelegate::CreateLambda([&] { ++JoinFailures; }));
		Start();
		// Removes the previous case's lines, which would otherwise be added to the counts below.
		Log.Clear();
		Case.Run();
		ASSERT_TRUE(Settle());
		EXPECT_FALSE(Vivox->IsConnected());
		EXPECT_FALSE(Vivox->IsLoggedIn());
		EXPECT_FALSE(Vivox->bLoggingIn);
		EXPECT_FALSE(Vivox->bLoggingOut);
		EXPECT_FALSE(Vivox->bJoining);
		EXPECT_TRUE(Vivox->GetCurrentChannel().IsEmpty());
		EXPECT_TRUE(Vivox->PendingJoinChannel.IsEmpty());
		// Leaving a channel because of a disconnect is not a failed join, so the game is not told
		// of one.
		EXPECT_EQ(JoinFailures, 0);
		EXPECT_EQ(Log.CountLines(TEXT("onLoginFailed")), Case.LoginFailed);
		EXPECT_EQ(Log.CountLines(TEXT("onLogoutCompleted")), Case.LogoutCompleted);
		EXPECT_EQ(Log.CountLines(TEXT("onChannelExited")), Case.ChannelExited);

		// Voice works again after reconnecting.
		VoiceSdkSim::ClearRequests();
		Vivox->Connect();
		ASSERT_TRUE(Settle());
		ASSERT_TRUE(Vivox->IsConnected());
		Vivox->Login(TEXT("id-alice"), TEXT("again"));
		ASSERT_TRUE(Settle());
		// One login, the one just made: nothing left over from before the disconnect is sent along
		// with it.
		EXPECT_EQ(RequestsOfKind(req_account_anonymous_login).size(), 1u);
		EXPECT_TRUE(Vivox->IsLoggedIn());
		JoinChannel(TEXT("lobby"));
		EXPECT_EQ(Vivox->GetCurrentChannel(), FString(VoiceChannel("lobby")));
		// Shut down while JoinFailures, which the delegate captured by reference, is still alive.
		Vivox->ShutdownModule();
	}
}

TEST_F(VivoxModuleTest, AConnectAskedDuringADisconnectConnectsOnceItEnds)
{
	int Connected = 0;
	Vivox->AddOnVoiceChatConnectedDelegate(FOnVoiceChatConnectedDelegate::CreateLambda([&] { ++Connected; }));
	Start();
	LogIn();
	// Keeps the disconnect unfinished, so that Connect is called while the old connector still
	// exists.
	VoiceSdkSim::HoldNext(req_connector_initiate_shutdown);
	Vivox->Disconnect();
	Vivox->Connect();
	ASSERT_TRUE(Settle());
	EXPECT_EQ(RequestsOfKind(req_connector_create).size(), 1u) << "waits for the old connector to go";

	// The old connector goes: not connected until the new one is made.
	VoiceSdkSim::HoldNext(req_connector_create);
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	auto Creates = RequestsOfKind(req_connector_create);
	ASSERT_EQ(Creates.size(), 2u);
	EXPECT_FALSE(Vivox->IsConnected());
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Vivox->IsConnected());
	// One broadcast for each connector made.
	EXPECT_EQ(Connected, 2);

	Vivox->Login(TEXT("id-alice"), TEXT("t"));
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Vivox->IsLoggedIn());
	// The login must name the second connector; the first one's handle is no longer valid.
	EXPECT_EQ(RequestsOfKind(req_account_anonymous_login).back().Field("connector_handle"), Creates[1].Field("connector_handle"));
}

TEST_F(VivoxModuleTest, AFailedConnectLeavesTheNextConnectFreeAndALoginMadeMeanwhileUsesIt)
{
	// The connect fails while a disconnect is pending: the next connect goes out.
	VoiceSdkSim::HoldNext(req_connector_create);
	VoiceSdkSim::FailNext(req_connector_create, VX_E_NETWORK_UNREACHABLE);
	Vivox->StartupModule();
	Vivox->Disconnect();
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Vivox->IsConnected());
	Vivox->Connect();
	ASSERT_TRUE(Settle());
	// The failed create and this one. Had the pending disconnect been left over from the failure,
	// the second would not have gone out or would have been undone.
	EXPECT_EQ(RequestsOfKind(req_connector_create).size(), 2u);
	EXPECT_TRUE(Vivox->IsConnected());
	Vivox->Disconnect();
	ASSERT_TRUE(Settle());

	// A login made while a connect fails goes out on the connector made next.
	VoiceSdkSim::HoldNext(req_connector_create);
	VoiceSdkSim::FailNext(req_connector_create, VX_E_NETWORK_UNREACHABLE);
	Vivox->Connect();
	Vivox->Login(TEXT("id-alice"), TEXT("t"));
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Vivox->IsConnected());
	// The login is neither failed nor sent; it waits for a connector.
	EXPECT_TRUE(Vivox->bLoggingIn);
	Vivox->Connect();
	ASSERT_TRUE(Settle());
	auto Creates = RequestsOfKind(req_connector_create);
	// In order: failed, made, failed, made. The last, at index 3, is the one the waiting login has
	// to use.
	ASSERT_EQ(Creates.size(), 4u);
	auto Logins = RequestsOfKind(req_account_anonymous_login);
	ASSERT_EQ(Logins.size(), 1u);
	EXPECT_EQ(Logins[0].Field("connector_handle"), Creates[3].Field("connector_handle"));
	EXPECT_TRUE(Vivox->IsLoggedIn());
}

TEST_F(VivoxModuleTest, TheGameMayDisconnectFromItsJoinFailedCallback)
{
	Start();
	LogIn();
	int Failures = 0;
	// The module is still handling the session's end when this runs, so it must cope with its
	// state being torn down inside its own broadcast.
	Vivox->AddOnVoiceChannelJoinFailedDelegate(FOnVoiceChannelJoinFailedDelegate::CreateLambda([&] {
		++Failures;
		Vivox->Disconnect();
	}));
	// The player gives up on a join the service is slow to answer; the service then ends the
	// session normally, with its call statistics.
	VoiceSdkSim::HoldNext(req_sessiongroup_add_session);
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("lobby"), TEXT("t"));
	ASSERT_TRUE(Settle());
	const std::string S = RequestsOfKind(req_sessiongroup_add_session).back().Field("session_handle");
	Vivox->LeaveChannel(TEXT("id-alice"), TEXT("lobby"));
	// A normal end with status 0 still counts as a failed join here, because the join had not been
	// answered.
	VoiceSdkSim::EndSession(S, 0, true);
	ASSERT_TRUE(Settle());
	EXPECT_EQ(Failures, 1);
	EXPECT_FALSE(Vivox->IsConnected());
	EXPECT_FALSE(Vivox->IsLoggedIn());
	EXPECT_FALSE(Vivox->bJoining);

	// A game that joins another channel from the callback: that join is the one in progress.
	Vivox.reset();
	Vivox = std::make_unique<FVivox>();
	Start();
	LogIn();
	Vivox->AddOnVoiceChannelJoinFailedDelegate(
		FOnVoiceChannelJoinFailedDelegate::CreateLambda([&] { Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("fallback"), TEXT("t")); }));
	const std::string Lobby = JoinChannel(TEXT("lobby"));
	// Holds the join that the callback is about to make, so the flag can be checked while that
	// join is in progress.
	VoiceSdkSim::HoldNext(req_sessiongroup_add_session);
	VoiceSdkSim::EndSession(Lobby, VX_E_CONNECTION_TERMINATED);
	ASSERT_TRUE(Settle());
	EXPECT_EQ(AddSessionUris().back(), VoiceChannel("fallback"));
	// The ended channel's state has to be cleared before the broadcast. Clearing it afterwards
	// would wipe the flag of the join made inside the callback.
	EXPECT_TRUE(Vivox->bJoining);
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Vivox->bJoining);
	EXPECT_EQ(Vivox->GetCurrentChannel(), FString(VoiceChannel("fallback")));
}

TEST_F(VivoxModuleTest, ChannelNamesAreBoundByWhatAUriHolds)
{
	Start();
	LogIn();
	// "sip:confctl-g-" + name + "@" + the domain must stay under 255 characters.
	const int32 Longest = 254 - 15 - static_cast<int32>(SipDomain.size());
	// 63 and 64 lie on either side of the account name limit, which must not apply to channel
	// names.
	for (const int32 Length : {63, 64, 100, Longest})
	{
		SCOPED_TRACE(Length);
		const FString Name = FString::ChrN(Length, u'c');
		JoinChannel(Name);
		EXPECT_EQ(Vivox->GetCurrentChannel(), FString(VoiceChannel(std::string(Length, 'c')).c_str()));
	}
	// 222 characters make a URI of 255, one too many, and the join is refused without waiting for
	// the service.
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), FString::ChrN(Longest + 1, u'c'), TEXT("t"));
	EXPECT_TRUE(Log.HasLine(TEXT("JoinChannel failed: Invalid argument"), ELogVerbosity::Warning));
	EXPECT_FALSE(Vivox->bJoining);
}

TEST_F(VivoxModuleTest, AMicrophoneVolumeOfZeroMutesAtOnceEvenDuringAJoin)
{
	Start();
	LogIn();
	VoiceSdkSim::ClearRequests();
	VoiceSdkSim::HoldNext(req_sessiongroup_add_session);
	Vivox->JoinChannelUsingToken(TEXT("id-alice"), TEXT("lobby"), TEXT("t"));
	// Unlike SetMicrophoneMuted, which waits for the join to end, silence asked for through the
	// volume takes effect immediately.
	Vivox->SetMicrophoneVolume(0.0f);
	ASSERT_TRUE(Settle());
	auto Mutes = RequestsOfKind(req_connector_mute_local_mic);
	ASSERT_EQ(Mutes.size(), 1u);
	EXPECT_EQ(Mutes[0].Field("mute"), "1");
	Vivox->SetMicrophoneVolume(0.5f);
	ASSERT_TRUE(Settle());
	Mutes = RequestsOfKind(req_connector_mute_local_mic);
	ASSERT_EQ(Mutes.size(), 2u);
	EXPECT_EQ(Mutes[1].Field("mute"), "0");
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	// Nothing was put off until the join ended, so its completion adds no third mute request.
	EXPECT_EQ(RequestsOfKind(req_connector_mute_local_mic).size(), 2u);
}
