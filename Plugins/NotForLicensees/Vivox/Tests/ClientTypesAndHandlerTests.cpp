// The client layer's value types, the debug handler's lines and the marshaller's hand-over.
#include "VoiceTestSupport.h"

#include <cstring>

using namespace VivoxClientApi;
using namespace VoiceTest;

TEST(VoiceUriTest, SchemesLengthsAndComparison)
{
	struct FCase
	{
		std::string Text;
		bool bValid;
		int Scheme;
	};
	// Four characters of scheme plus 250 of filler make 254, the longest text a Uri accepts. The
	// last row adds one more and is refused at 255.
	const std::string Long254 = "sip:" + std::string(250, 'a');
	const FCase Cases[] = {
		{"sip:", true, Uri::SchemeSip},
		{"https://h/api2/", true, Uri::SchemeHttps},
		{"http://h/", true, Uri::SchemeHttp},
		{"SIP:x@y", false, Uri::SchemeInvalid},
		{"HTTPS://h/", false, Uri::SchemeInvalid},
		{"ftp://h/", false, Uri::SchemeInvalid},
		{"", false, Uri::SchemeInvalid},
		{Long254, true, Uri::SchemeSip},
		{Long254 + "b", false, Uri::SchemeInvalid},
	};
	for (const FCase& Case : Cases)
	{
		const Uri U(Case.Text.c_str());
		// The size is printed rather than the text, so a failing row with the long URI stays
		// readable.
		EXPECT_EQ(U.IsValid(), Case.bValid) << Case.Text.size();
		EXPECT_EQ(U.GetScheme(), Case.Scheme) << Case.Text.size();
		// An invalid Uri drops its text and reads back as an empty string, not as what was passed
		// in.
		EXPECT_STREQ(U.ToString(), Case.bValid ? Case.Text.c_str() : "");
	}
	EXPECT_TRUE(Uri("nope") == Uri()) << "invalid URIs are equal";
	EXPECT_TRUE(Uri("sip:a") != Uri("sip:A")) << "URIs compare exactly";
	// 'a' is 0x61 and 0xC3 is 195 when unsigned. As a signed char it would be -61 and sort first,
	// which would reverse this order.
	EXPECT_TRUE(Uri("sip:a") < Uri("sip:\xC3")) << "bytes compare unsigned";
	EXPECT_FALSE(Uri(nullptr).IsValid());
}

TEST(VoiceAccountNameTest, CaseAndTheBufferBound)
{
	EXPECT_TRUE(AccountName("Bob") == AccountName("bob"));
	// By raw bytes 'B' (66) sorts before 'a' (97), so this holds only when ordering ignores case,
	// as equality does.
	EXPECT_TRUE(AccountName("alice") < AccountName("Bob"));
	EXPECT_FALSE(AccountName().IsValid());

	// 63 characters is the longest name that fits; the refused list starts at 64.
	const std::string Max(63, 'n');
	EXPECT_STREQ(AccountName(Max.c_str()).ToString(), Max.c_str());
	// Too long to fit, or holding characters that would change the SIP URI: refused, not cut.
	const std::string Refused[] = {std::string(64, 'n'), std::string(500, 'n'), "a@evil", "a:b", "a;b", "a b", "a<b", "a>b",
		"a\"b", "a/b", "a\\b", "a#b", "a%40b", "a\tb", "a\x7f"};
	for (const std::string& Text : Refused)
	{
		// Refusal is checked twice: on construction, and on assignment over a valid name. The
		// second shows that a refused text clears the old name "ok" instead of leaving it in
		// place.
		AccountName Name(Text.c_str());
		EXPECT_FALSE(Name.IsValid()) << Text;
		Name = "ok";
		Name = Text.c_str();
		EXPECT_FALSE(Name.IsValid()) << Text;
	}
	// A name narrowed from wider characters keeps its question marks.
	EXPECT_TRUE(AccountName("J?rg").IsValid());
	EXPECT_FALSE(AccountName(nullptr).IsValid());
}

TEST(VoiceHandleTest, OneCounterForEveryKind)
{
	// The counter is shared by the whole process, so the test reads its current position rather
	// than assuming one. If the first handle is C12, the next three must be A13, G14 and S15.
	const int First = HandleNumber(GenerateHandle("C"));
	EXPECT_EQ(GenerateHandle("A"), "A" + std::to_string(First + 1));
	EXPECT_EQ(GenerateHandle("G"), "G" + std::to_string(First + 2));
	EXPECT_EQ(GenerateHandle("S"), "S" + std::to_string(First + 3));
}

TEST(VoiceAudioDeviceTest, IdsDecideEqualityAndAnsiTextBecomesUtf8)
{
	// The display name plays no part in equality, while the id is compared with its case.
	EXPECT_TRUE(AudioDeviceId::FromUtf8("id", "one") == AudioDeviceId::FromUtf8("id", "two"));
	EXPECT_FALSE(AudioDeviceId::FromUtf8("id", "x") == AudioDeviceId::FromUtf8("ID", "x"));
	// In code page 1252, 0x80 is the euro sign (three bytes in UTF-8) and 0xE9 is an accented e
	// (two bytes). The constructor takes ANSI text, whereas FromUtf8 takes text already converted.
	const AudioDeviceId Converted("mic\x80", "Caf\xE9");
	EXPECT_EQ(Converted.GetAudioDeviceId(), "mic\xE2\x82\xAC");
	EXPECT_EQ(Converted.GetAudioDeviceDisplayName(), "Caf\xC3\xA9");
	// 0x81 is not a character of the ANSI code page.
	const AudioDeviceId Broken("bad\x81", "bad\x81");
	// A failed conversion yields an empty string, not the readable "bad" part, and an empty id
	// makes the device invalid.
	EXPECT_FALSE(Broken.IsValid());
	EXPECT_EQ(Broken.GetAudioDeviceDisplayName(), "");
	EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC", 3), "\x80");
	// A null pointer gives an empty result even when the length claims four characters.
	EXPECT_EQ(AnsiToUtf8(nullptr, 4), "");
	const AudioDevicePolicy Default;
	EXPECT_EQ(Default.GetAudioDevicePolicy(), AudioDevicePolicy::vx_audio_device_policy_default_system);
	EXPECT_EQ(Default.GetSpecificAudioDevice().GetAudioDeviceId(), "Default System Device");
}

namespace
{
// Keeps the handler's formatted lines in memory so they can be compared exactly. Calls meant for
// the main thread are dropped, because these tests invoke the handler directly.
class FLineHandler : public DebugClientApiEventHandler
{
public:
	void WriteLine(const char* Text) override { Lines.emplace_back(Text); }
	void InvokeOnMainThread(void (*)(void*), void*) override {}
	std::vector<std::string> Lines;
};

constexpr const char* Prefix = ">>> VivoxClientApi::DebugClientApiEventHandler::";
} // namespace

TEST(VoiceDebugHandlerTest, LinesShowTheirArgumentsAsSpecified)
{
	FLineHandler H;
	const AccountName A("alice");
	const Uri C("sip:confctl-g-lobby@d");
	const Uri P("sip:.bob.@d");
	H.onLoginFailed(A, VX_E_ACCESS_DENIED);
	H.onParticipantAdded(A, C, P, true);
	H.onParticipantAdded(A, C, P, false);
	// Reasons 0 to 3 have names, so 4 takes the fallback text "Unknown".
	H.onParticipantLeft(A, C, P, false, static_cast<IClientApiEventHandler::ParticipantLeftReason>(4));
	// The flags become words in the line: true gives "self", false gives "silent", and the last
	// true gives "muted for all".
	H.onParticipantUpdated(A, C, P, true, false, 0.25, true);
	// This callback takes the participant before the channel, unlike the ones above, and its line
	// prints them in that same order.
	H.onSetParticipantMutedForMeFailed(A, P, C, true, VX_E_FAILED);
	H.onSetChannelAudioOutputDeviceVolumeCompleted(A, C, 55);
	H.onPlayFileIntoChannelsStopped(A, "");
	H.onAvailableAudioDevicesChanged();
	H.onAudioInputDeviceTestPlaybackCompleted();
	vx_call_stats_t Stats{};
	// Five different values, so a counter printed under another one's label changes the text.
	Stats.received_packets = 5;
	Stats.expected_packets = 6;
	Stats.lost_packets = 7;
	Stats.late_packets = 8;
	Stats.malformed_packets = 9;
	// These two calls differ only in the last argument, and between them they add a single line to
	// the expected list.
	H.onCallStatsUpdated(A, Stats, false);
	H.onCallStatsUpdated(A, Stats, true);

	const std::string P_ = Prefix;
	const std::vector<std::string> Expected = {
		P_ + "onLoginFailed(alice,Access denied (20200)\r\n",
		P_ + "onParticipantAdded(alice,sip:confctl-g-lobby@d,sip:.bob.@d,self)\r\n",
		P_ + "onParticipantAdded(alice,sip:confctl-g-lobby@d,sip:.bob.@d)\r\n",
		P_ + "onParticipantLeft(alice,sip:confctl-g-lobby@d,sip:.bob.@d,Unknown)\r\n",
		P_ + "onParticipantUpdated(alice,sip:confctl-g-lobby@d,sip:.bob.@d,self,silent,0.25,muted for all)\r\n",
		P_ + "onSetParticipantMutedForMeFailed(alice,sip:.bob.@d,sip:confctl-g-lobby@d,1,Failed (1000)\r\n",
		P_ + "onSetChannelAudioOutputDeviceVolumeCompleted(alice,sip:confctl-g-lobby@d,55)\r\n",
		P_ + "onPlayFileIntoChannelsStopped(alice,)\r\n",
		P_ + "onAvailableAudioDevicesChanged\r\n",
		P_ + "onAudioInputDeviceTestPlaybackCompleted\r\n",
		P_ + "onCallStatsUpdated(alice, expected 6, received 5, lost 7, discarded too late 8, discarded malformed 9\r\n",
	};
	// Comparing whole vectors checks the order and number of lines as well as their text.
	EXPECT_EQ(H.Lines, Expected);

	struct FLevel
	{
		int Level;
		const char* Text;
	};
	// Names are padded to six characters so the columns after them line up. Values outside -1 to 4
	// fall back to "Other ".
	for (const FLevel& L : {FLevel{-1, "None  "}, FLevel{0, "Error "}, FLevel{1, "Warn  "}, FLevel{2, "Info  "}, FLevel{3, "Debug "},
			 FLevel{4, "Trace "}, FLevel{7, "Other "}, FLevel{-2, "Other "}})
	{
		EXPECT_STREQ(DebugClientApiEventHandler::LogLevelString(static_cast<IClientApiEventHandler::LogLevel>(L.Level)), L.Text);
	}
	const char* Reasons[] = {"Left", "Network", "Kicked", "Banned", "Unknown"};
	for (int R = 0; R < 5; ++R)
	{
		EXPECT_STREQ(H.ParticipantLeftReasonString(static_cast<IClientApiEventHandler::ParticipantLeftReason>(R)), Reasons[R]);
	}
}

TEST(VoiceDebugHandlerTest, LogLinesAndAssertionsGoStraightToTheDebuggerOutput)
{
	FLineHandler H;
	// The captured debugger output is shared by the process, so text from earlier tests must go
	// before the exact comparison below.
	KovoWindows::ClearDebugOutput();
	// 2026-12-31 13:05:07.089 UTC as a file time.
	const long long Time = 134431959070890000LL;
	H.onLogMessage(IClientApiEventHandler::LogLevelInfo, Time, 4242, "Audio - started");
	// With the switch on, the next call would end the test process instead of writing its line.
	SetAbortOnAssertion(false);
	H.onAssertionFailed("VivoxClientApi::X::Y", 17, "a != b");
	EXPECT_EQ(KovoWindows::GetDebugOutput(), "13:05:07.089 Info   4242 Audio - started\r\nVivoxClientApi::X::Y(17): a != b\r\n");
	// Neither call went through WriteLine; both wrote to the debugger output themselves.
	EXPECT_TRUE(H.Lines.empty());
}

TEST(VoiceDebugHandlerDeathTest, AnAssertionEndsTheProcessWhileTheSwitchIsOn)
{
	// The threadsafe style runs the test binary again for the child process instead of continuing
	// from a fork, which matters when other threads may exist.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			SetAbortOnAssertion(true);
			FLineHandler H;
			H.onAssertionFailed("F", 1, "expr");
		},
		"");
	// The block above ran in the child process, so this sets the parent's own switch to off for
	// the tests that follow.
	SetAbortOnAssertion(false);
}

TEST(VoiceMarshallerTest, PostedCallsRunOnTheGameThreadInOrderAndUnrunOnesAreFreed)
{
	// Static, because the lambda below must convert to a plain function pointer and so cannot
	// capture. It outlives the test body, hence the clear before use.
	static std::vector<int> Ran;
	Ran.clear();
	// The number travels in the pointer value itself, so there is no argument memory to own or
	// free.
	auto Record = [](void* Arg) { Ran.push_back(static_cast<int>(reinterpret_cast<intptr_t>(Arg))); };
	{
		// The inner scope destroys the marshaller before the last pump, which then shows what
		// became of the call still queued.
		FRecordingHandler Marshaller;
		// Posted from another thread, run here in posting order.
		std::thread Poster([&] {
			for (intptr_t I = 1; I <= 3; ++I)
			{
				Marshaller.InvokeOnMainThread(Record, reinterpret_cast<void*>(I));
			}
		});
		// Once the thread is joined, the three posts have been made, so an empty list proves that
		// posting does not run them.
		Poster.join();
		EXPECT_TRUE(Ran.empty()) << "nothing runs before the game thread pumps";
		EXPECT_EQ(KovoWindows::PumpMessages(), 3);
		EXPECT_EQ(Ran, (std::vector<int>{1, 2, 3}));
		EXPECT_EQ(KovoWindows::PumpMessages(), 0);

		// Another message goes to the default procedure.
		EXPECT_EQ(WindowsMarshaller::MarshallerWindowProc(Marshaller.GetWindow(), WM_USER + 7, 0, 0), 0);

		// A refused post drops the call (and its record).
		KovoWindows::SetPostMessageRefusedForTest(true);
		Marshaller.InvokeOnMainThread(Record, reinterpret_cast<void*>(9));
		KovoWindows::SetPostMessageRefusedForTest(false);

		// Left in the queue when the marshaller goes: never run, freed (the leak check sees it).
		Marshaller.InvokeOnMainThread(Record, reinterpret_cast<void*>(4));
	}
	EXPECT_EQ(KovoWindows::PumpMessages(), 0);
	// Neither 9, whose post was refused, nor 4, which was still queued, was ever recorded.
	EXPECT_EQ(Ran, (std::vector<int>{1, 2, 3}));
}

TEST(VoiceMarshallerTest, TwoNotificationsBeforeThePumpMeanOnePumpDoesTheWork)
{
	// This test does not use the voice fixture, so it checks and resets the simulator itself.
	ASSERT_FALSE(VoiceSdkSim::IsInitialized());
	VoiceSdkSim::Reset();
	// Code that sleeps while waiting for the SDK now waits until the simulator's worker is idle,
	// so the test does not depend on real time.
	KovoWindows::SetSleepHook([](DWORD) { VoiceSdkSim::WaitIdle(); });
	{
		// Declared before the connection that receives its address, so it is destroyed after it.
		FRecordingHandler Handler;
		ClientConnection Connection;
		ASSERT_EQ(Connection.Initialize(&Handler, IClientApiEventHandler::LogLevelWarning, false, false), 0);
		ASSERT_TRUE(Settle());
		Handler.Clear();
		VoiceSdkSim::DevicesChanged(1);
		VoiceSdkSim::DevicesChanged(2);
		ASSERT_TRUE(VoiceSdkSim::WaitIdle());
		EXPECT_EQ(KovoWindows::PendingMessageCount(), 2);
		// One message is taken and dispatched by hand, because a full pump would run both and hide
		// which of them did the work.
		MSG First;
		ASSERT_TRUE(PeekMessageA(&First, nullptr, 0, 0, PM_REMOVE));
		DispatchMessageA(&First);
		// The first pump fetched both events; the second finds nothing.
		ASSERT_TRUE(VoiceSdkSim::WaitIdle());
		// Counted while the second message is still queued, so nothing that message might request
		// can be included.
		const int RenderRequests = static_cast<int>(VoiceSdkSim::RequestsOfKind(req_aux_get_render_devices).size());
		const int CaptureRequests = static_cast<int>(VoiceSdkSim::RequestsOfKind(req_aux_get_capture_devices).size());
		EXPECT_EQ(RenderRequests, 2);
		EXPECT_EQ(CaptureRequests, 2);
		ASSERT_TRUE(Settle());
	}
	// The hook is global and would otherwise stay in place for later tests.
	KovoWindows::SetSleepHook(nullptr);
	// Checked after the scope has closed, so what the connection frees on destruction counts too.
	EXPECT_EQ(VoiceSdkSim::BadFrees(), 0);
}
