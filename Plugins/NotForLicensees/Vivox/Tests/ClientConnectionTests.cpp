// The client layer against the simulated SDK: requests field by field, handles, answers,
// events and the bounded waits.
#include "VoiceTestSupport.h"

#include "ClientApiCommon.h"
#include "ClientConnectionImpl.h"

#include <memory>

using namespace VivoxClientApi;
using namespace VoiceTest;
using VoiceSdkSim::FIssuedRequest;
using VoiceSdkSim::RequestsOfKind;

namespace
{
class ClientConnectionTest : public FVoiceTest
{
protected:
	void SetUp() override
	{
		FVoiceTest::SetUp();
		Handler = std::make_unique<FRecordingHandler>();
		Connection = std::make_unique<ClientConnection>();
	}
	void TearDown() override
	{
		Connection.reset();
		Handler.reset();
		FVoiceTest::TearDown();
	}

	void Start(bool bMultiChannel = false, bool bMultiLogin = false)
	{
		ASSERT_EQ(Connection->Initialize(Handler.get(), IClientApiEventHandler::LogLevelWarning, bMultiChannel, bMultiLogin), 0);
		ASSERT_TRUE(Settle());
	}
	void ConnectAndLogin(const char* Name = "alice", const char* Token = "tok-alice")
	{
		ASSERT_EQ(Connection->Connect(Uri(Server)), 0);
		ASSERT_EQ(Connection->Login(AccountName(Name), Token), 0);
		ASSERT_TRUE(Settle());
		ASSERT_TRUE(Handler->Has(std::string("onLoginCompleted(") + Name + ")"));
	}
	// Joins and returns the session handle of the join.
	std::string Join(const char* Name, const std::string& Channel, int Mask = 1, const char* Token = "chan-token")
	{
		EXPECT_EQ(Connection->JoinChannel(AccountName(Name), Uri(ChannelUri(Channel).c_str()), Token, Mask), 0);
		EXPECT_TRUE(Settle());
		auto Adds = RequestsOfKind(req_sessiongroup_add_session);
		return Adds.empty() ? std::string() : Adds.back().Field("session_handle");
	}
	ClientConnectionImpl& Impl() { return *Connection->GetImpl(); }

	std::unique_ptr<FRecordingHandler> Handler;
	std::unique_ptr<ClientConnection> Connection;
};
} // namespace

TEST_F(ClientConnectionTest, InitializeWaitsForBothDeviceListsAndRefusesASecondStart)
{
	EXPECT_EQ(Connection->Initialize(nullptr, IClientApiEventHandler::LogLevelWarning, false, false), VCS_STATUS_INVALID_ARGUMENT);
	ASSERT_EQ(Connection->Initialize(Handler.get(), IClientApiEventHandler::LogLevelWarning, false, false), 0);

	// Both lists are there when Initialize returns, and their events ran inside it.
	const auto& Inputs = Connection->GetAvailableAudioInputDevices();
	ASSERT_EQ(Inputs.size(), 2u) << "the entry of a device type other than 0 is left out";
	EXPECT_EQ(Inputs[0].GetAudioDeviceId(), "capture-headset");
	EXPECT_EQ(Inputs[1].GetAudioDeviceDisplayName(), "Micr\xC3\xB3" "fono USB") << "ANSI text becomes UTF-8";
	EXPECT_EQ(Connection->GetAvailableAudioOutputDevices().size(), 2u);
	EXPECT_TRUE(Handler->Has("onAvailableAudioDevicesChanged"));
	EXPECT_TRUE(Handler->Has("onOperatingSystemChosenAudioInputDeviceChanged(capture-headset)"));
	EXPECT_TRUE(Handler->Has("onOperatingSystemChosenAudioOutputDeviceChanged(render-speakers)"));

	auto Requests = VoiceSdkSim::Requests();
	ASSERT_GE(Requests.size(), 2u);
	EXPECT_EQ(Requests[0].Kind, req_aux_get_capture_devices);
	EXPECT_EQ(Requests[1].Kind, req_aux_get_render_devices);
	EXPECT_EQ(Requests[0].Fields.size(), 0u) << "no field is set, not even the cookie";

	EXPECT_EQ(Connection->Initialize(Handler.get(), IClientApiEventHandler::LogLevelWarning, false, false), VCS_STATUS_ALREADY_INITIALIZED);
	EXPECT_TRUE(Settle());
	EXPECT_TRUE(Handler->bAllOnGameThread);
}

TEST_F(ClientConnectionTest, InitializeEndsItsWaitWhenAListIsRefusedOrNeverComes)
{
	VoiceSdkSim::SetDeviceListStatus(req_aux_get_render_devices, VX_E_ACCESS_DENIED);
	EXPECT_EQ(Connection->Initialize(Handler.get(), IClientApiEventHandler::LogLevelWarning, false, false), VX_E_ACCESS_DENIED);
	EXPECT_EQ(Connection->GetAvailableAudioInputDevices().size(), 2u);
	EXPECT_TRUE(Connection->GetAvailableAudioOutputDevices().empty());
	Connection.reset();

	Connection = std::make_unique<ClientConnection>();
	VoiceSdkSim::Reset();
	VoiceSdkSim::DropNext(req_aux_get_capture_devices);
	EXPECT_EQ(Connection->Initialize(Handler.get(), IClientApiEventHandler::LogLevelWarning, false, false), VCS_STATUS_TIMED_OUT);
	EXPECT_EQ(VoiceSdkSim::Outstanding(), 1);
}

TEST_F(ClientConnectionTest, ConnectLoginJoinLeaveLogoutAndShutdownIssueExactRequests)
{
	Start();
	VoiceSdkSim::ClearRequests();
	ASSERT_EQ(Connection->Connect(Uri(Server)), 0);
	ASSERT_EQ(Connection->Login(AccountName("Alice"), "secret-token"), 0);
	ASSERT_TRUE(Settle());
	const std::string S = Join("alice", "lobby", 3, "join-token");
	ASSERT_FALSE(S.empty());

	auto Requests = VoiceSdkSim::Requests();
	ASSERT_GE(Requests.size(), 5u);
	const FIssuedRequest& Create = Requests[0];
	EXPECT_EQ(Create.Kind, req_connector_create);
	EXPECT_EQ(Create.Field("server_address"), Server);
	EXPECT_EQ(Create.Field("application_name"), "SApi");
	EXPECT_EQ(Create.Field("log_level"), "2");
	const std::string C = Create.Field("connector_handle");
	EXPECT_EQ(Create.Field("cookie"), C);
	ASSERT_EQ(C[0], 'C');
	const int N = HandleNumber(C);

	const FIssuedRequest& Login = Requests[1];
	EXPECT_EQ(Login.Kind, req_account_anonymous_login);
	EXPECT_EQ(Login.Field("connector_handle"), C);
	EXPECT_EQ(Login.Field("account_handle"), "A" + std::to_string(N + 1));
	EXPECT_EQ(Login.Field("cookie"), Login.Field("account_handle"));
	EXPECT_EQ(Login.Field("account_name"), "Alice");
	EXPECT_EQ(Login.Field("display_name"), "Alice");
	EXPECT_EQ(Login.Field("credentials"), "secret-token");
	EXPECT_EQ(Login.Field("participant_update_frequency"), "100");
	EXPECT_EQ(Login.Field("enable_presence"), "0");
	EXPECT_EQ(Login.Field("enable_text"), "0");

	const FIssuedRequest& Group = Requests[2];
	EXPECT_EQ(Group.Kind, req_sessiongroup_create);
	EXPECT_EQ(Group.Field("account_handle"), Login.Field("account_handle"));
	const std::string G = Group.Field("sessiongroup_handle");
	EXPECT_EQ(G, "G" + std::to_string(N + 2));
	EXPECT_EQ(Group.Field("cookie"), G);

	const FIssuedRequest& Add = Requests[3];
	EXPECT_EQ(Add.Kind, req_sessiongroup_add_session);
	EXPECT_EQ(Add.Field("sessiongroup_handle"), G);
	EXPECT_EQ(Add.Field("uri"), ChannelUri("lobby"));
	EXPECT_EQ(S, "S" + std::to_string(N + 3));
	EXPECT_EQ(Add.Field("cookie"), S);
	EXPECT_EQ(Add.Field("access_token"), "join-token");
	EXPECT_EQ(Add.Field("connect_audio"), "1");
	EXPECT_EQ(Add.Field("connect_text"), "2");
	EXPECT_EQ(Requests[4].Kind, req_sessiongroup_set_tx_all_sessions);
	EXPECT_EQ(Requests[4].Field("sessiongroup_handle"), G);
	for (const FIssuedRequest& R : Requests)
	{
		EXPECT_TRUE(R.bWithCount) << R.KindName;
	}

	EXPECT_TRUE(Handler->Has("onConnectCompleted(https://voice.example.test/api2/)"));
	EXPECT_TRUE(Handler->Has("onChannelJoined(Alice," + ChannelUri("lobby") + ")"));
	EXPECT_TRUE(Handler->Has("onParticipantAdded(Alice," + ChannelUri("lobby") + "," + ParticipantUri("Alice") + ",self)\r\n"));
	EXPECT_TRUE(Handler->Has("onSetChannelTransmissionToAllCompleted(Alice)"));
	// The self update has the audio bit; audio and text are both wanted (mask 3), so text is
	// connected next, until the text event says it is.
	auto TextConnects = RequestsOfKind(req_session_text_connect);
	ASSERT_GE(TextConnects.size(), 1u);
	EXPECT_EQ(TextConnects[0].Field("session_handle"), S);
	ASSERT_EQ(Connection->SetMasterAudioInputDeviceVolume(45), 0);
	ASSERT_TRUE(Settle());
	EXPECT_EQ(RequestsOfKind(req_session_text_connect).size(), TextConnects.size());

	// A remote participant comes, speaks, and goes.
	const std::string Bob = ParticipantUri("bob");
	VoiceSdkSim::AddParticipant(S, Bob);
	VoiceSdkSim::UpdateParticipant(S, Bob, 1, true, 0.75);
	VoiceSdkSim::RemoveParticipant(S, Bob, 1);
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->Has("onParticipantAdded(Alice," + ChannelUri("lobby") + "," + Bob + ")\r\n"));
	EXPECT_TRUE(Handler->Has("onParticipantUpdated(Alice," + ChannelUri("lobby") + "," + Bob + ",speaking,0.75,not muted for all)"));
	EXPECT_TRUE(Handler->Has("onParticipantLeft(Alice," + ChannelUri("lobby") + "," + Bob + ",Network)"));

	// Leaving ends with the exit of the channel.
	ASSERT_EQ(Connection->LeaveChannel(AccountName("alice"), Uri(ChannelUri("lobby").c_str())), 0);
	ASSERT_TRUE(Settle());
	auto Removes = RequestsOfKind(req_sessiongroup_remove_session);
	ASSERT_EQ(Removes.size(), 1u);
	EXPECT_EQ(Removes[0].Field("session_handle"), S);
	EXPECT_EQ(Removes[0].Field("sessiongroup_handle"), G);
	EXPECT_TRUE(Handler->Has("onParticipantLeft(Alice," + ChannelUri("lobby") + "," + ParticipantUri("Alice") + ",self,Left)"));
	EXPECT_TRUE(Handler->Has("onChannelExited(Alice," + ChannelUri("lobby") + ",Success (0)"));
	EXPECT_TRUE(Handler->Has("onCallStatsUpdated(Alice, expected 500, received 480, lost 15, discarded too late 4, discarded malformed 1\r\n"));

	ASSERT_EQ(Connection->Logout(AccountName("alice")), 0);
	ASSERT_TRUE(Settle());
	auto Logouts = RequestsOfKind(req_account_logout);
	ASSERT_EQ(Logouts.size(), 1u);
	EXPECT_EQ(Logouts[0].Field("account_handle"), Login.Field("account_handle"));
	EXPECT_TRUE(Handler->Has("onLogoutCompleted(Alice)"));

	Connection.reset();
	auto Shutdowns = RequestsOfKind(req_connector_initiate_shutdown);
	ASSERT_EQ(Shutdowns.size(), 1u);
	EXPECT_EQ(Shutdowns[0].Field("connector_handle"), C);
	EXPECT_TRUE(Handler->Has("onDisconnected(,Success (0)"));
	EXPECT_FALSE(VoiceSdkSim::IsInitialized());
	EXPECT_TRUE(Handler->bAllOnGameThread);
	EXPECT_TRUE(Handler->Assertions.empty()) << Handler->Assertions.front();
	for (std::thread::id Id : VoiceSdkSim::NotificationThreads())
	{
		EXPECT_NE(Id, std::this_thread::get_id()) << "the SDK notifies from its own thread";
	}
}

TEST_F(ClientConnectionTest, RefusedCallsReturnTheirStatusAndIssueNothing)
{
	Start();
	VoiceSdkSim::ClearRequests();
	EXPECT_EQ(Connection->Login(AccountName("alice"), "t"), VCS_STATUS_NO_SERVER);
	EXPECT_TRUE(Handler->HasAssertion("m_desiredServer.IsValid()"));
	EXPECT_EQ(Connection->Connect(Uri("ftp://nowhere")), VCS_STATUS_INVALID_ARGUMENT);
	EXPECT_TRUE(Handler->HasAssertion("VivoxClientApi::ClientConnectionImpl::Connect: server.IsValid()"));
	EXPECT_EQ(Connection->Login(AccountName(""), "t"), VCS_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(Connection->Logout(AccountName("nobody")), 0);
	EXPECT_EQ(Connection->JoinChannel(AccountName("nobody"), Uri(ChannelUri("x").c_str()), "t", 1), VCS_STATUS_NO_EXIST);
	EXPECT_EQ(Connection->LeaveChannel(AccountName("nobody"), Uri(ChannelUri("x").c_str())), VCS_STATUS_NO_EXIST);
	EXPECT_EQ(Connection->SetParticipantMutedForMe(AccountName("nobody"), Uri(ParticipantUri("b").c_str()), Uri(ChannelUri("x").c_str()), true),
		VCS_STATUS_NO_EXIST);
	EXPECT_TRUE(Settle());
	EXPECT_TRUE(VoiceSdkSim::Requests().empty());
}

TEST_F(ClientConnectionTest, ASecondLoginLogsTheFirstOutInTheSameStep)
{
	Start();
	ConnectAndLogin("bob", "t-bob");
	VoiceSdkSim::ClearRequests();
	ASSERT_EQ(Connection->Login(AccountName("alice"), "t-alice"), 0);
	auto Requests = VoiceSdkSim::Requests();
	ASSERT_EQ(Requests.size(), 2u) << "both go out before any answer";
	// The table is ordered by name: alice's login before bob's logout.
	EXPECT_EQ(Requests[0].Kind, req_account_anonymous_login);
	EXPECT_EQ(Requests[0].Field("account_name"), "alice");
	EXPECT_EQ(Requests[1].Kind, req_account_logout);
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->Has("onLogoutCompleted(bob)"));
	EXPECT_TRUE(Handler->Has("onLoginCompleted(alice)"));
}

TEST_F(ClientConnectionTest, LoginAnswersAreCheckedAgainstTheLoginsState)
{
	Start();
	ASSERT_EQ(Connection->Connect(Uri(Server)), 0);
	ASSERT_TRUE(Settle());
	VoiceSdkSim::ClearRequests();
	// Logout before the login's answer: the logout goes out at once, the late login answer is
	// only reported.
	VoiceSdkSim::HoldNext(req_account_anonymous_login);
	ASSERT_EQ(Connection->Login(AccountName("alice"), "t"), 0);
	ASSERT_EQ(Connection->Login(AccountName("alice"), "t"), 0);
	ASSERT_EQ(Connection->Logout(AccountName("alice")), 0);
	EXPECT_EQ(RequestsOfKind(req_account_anonymous_login).size(), 1u);
	EXPECT_EQ(RequestsOfKind(req_account_logout).size(), 1u);
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->HasAssertion("m_currentLoginState == LoginStateLoggingIn"));
	EXPECT_FALSE(Handler->Has("onLoginCompleted"));
	EXPECT_TRUE(Handler->Has("onLogoutCompleted(alice)"));

	// A refused login reverts and is reported with its status; the next login goes out again.
	VoiceSdkSim::SetCredentialValidator([](const std::string&, const std::string& Credentials) {
		return Credentials == "bad" ? VX_E_ACCESS_DENIED : 0;
	});
	ASSERT_EQ(Connection->Login(AccountName("alice"), "bad"), 0);
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->Has("onLoginFailed(alice,Access denied (20200)\r\n"));
	ASSERT_EQ(Connection->Login(AccountName("alice"), "good"), 0);
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->Has("onLoginCompleted(alice)"));
	auto Logins = RequestsOfKind(req_account_anonymous_login);
	ASSERT_EQ(Logins.size(), 3u);
	EXPECT_NE(Logins[1].Field("account_handle"), Logins[2].Field("account_handle")) << "each login gets a new handle";

	// A failed logout keeps the login.
	VoiceSdkSim::FailNext(req_account_logout, VX_E_FAILED);
	ASSERT_EQ(Connection->Logout(AccountName("alice")), 0);
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->Has("onLogoutFailed(alice,Failed (1000)"));
}

TEST_F(ClientConnectionTest, ASecondServerChangesNothingAndOnlyItsOwnServerDisconnects)
{
	Start();
	ASSERT_EQ(Connection->Connect(Uri(Server)), 0);
	ASSERT_TRUE(Settle());
	VoiceSdkSim::ClearRequests();
	ASSERT_EQ(Connection->Connect(Uri("https://other.example.test/api2/")), 0);
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(VoiceSdkSim::Requests().empty());
	Connection->Disconnect(Uri(Server));
	EXPECT_TRUE(Handler->HasAssertion("m_desiredServer == server"));
	EXPECT_EQ(Impl().GetCurrentConnectionState(), ClientConnectionImpl::ConnectionStateConnected);
}

TEST_F(ClientConnectionTest, AnUnreachableServerFailsTheConnect)
{
	Start();
	VoiceSdkSim::SetUnreachableServer(Server, VX_E_NETWORK_UNREACHABLE);
	ASSERT_EQ(Connection->Connect(Uri(Server)), 0);
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->Has("onConnectFailed(https://voice.example.test/api2/,Network unreachable (10007)"));
	EXPECT_EQ(Impl().GetCurrentConnectionState(), ClientConnectionImpl::ConnectionStateDisconnected);
	EXPECT_TRUE(Impl().GetConnectorHandle().empty());
	EXPECT_EQ(Connection->Login(AccountName("alice"), "t"), VCS_STATUS_NO_SERVER);
}

TEST_F(ClientConnectionTest, VolumesAreCheckedAndSentOneAtATime)
{
	Start();
	VoiceSdkSim::ClearRequests();
	struct FCase
	{
		int Volume;
		VCSStatus Status;
	};
	for (const FCase& Case : {FCase{39, 1008}, FCase{61, 1008}, FCase{40, 0}, FCase{60, 0}})
	{
		EXPECT_EQ(Connection->SetMasterAudioInputDeviceVolume(Case.Volume), Case.Status) << Case.Volume;
		EXPECT_EQ(Connection->SetMasterAudioOutputDeviceVolume(Case.Volume), Case.Status) << Case.Volume;
		ASSERT_TRUE(Settle());
	}
	EXPECT_TRUE(Handler->HasAssertion("volume >= VIVOX_MIN_VOL && volume <= VIVOX_MAX_VOL"));
	auto Mic = RequestsOfKind(req_connector_set_local_mic_volume);
	ASSERT_EQ(Mic.size(), 2u);
	EXPECT_EQ(Mic[0].Field("volume"), "40");
	EXPECT_EQ(Mic[1].Field("volume"), "60");
	EXPECT_EQ(RequestsOfKind(req_connector_set_local_speaker_volume).size(), 2u);

	// The same value again sends nothing; a change while one is out waits for its answer.
	VoiceSdkSim::ClearRequests();
	EXPECT_EQ(Connection->SetMasterAudioInputDeviceVolume(60), 0);
	EXPECT_TRUE(VoiceSdkSim::Requests().empty());
	VoiceSdkSim::HoldNext(req_connector_set_local_mic_volume);
	EXPECT_EQ(Connection->SetMasterAudioInputDeviceVolume(45), 0);
	EXPECT_EQ(Connection->SetMasterAudioInputDeviceVolume(55), 0);
	ASSERT_TRUE(Settle());
	EXPECT_EQ(RequestsOfKind(req_connector_set_local_mic_volume).size(), 1u);
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	Mic = RequestsOfKind(req_connector_set_local_mic_volume);
	ASSERT_EQ(Mic.size(), 2u);
	EXPECT_EQ(Mic[1].Field("volume"), "55");
}

TEST_F(ClientConnectionTest, LocalMutesAreSentOnceEachWithoutACount)
{
	Start();
	VoiceSdkSim::ClearRequests();
	Connection->SetAudioInputDeviceMuted(true);
	Connection->SetAudioInputDeviceMuted(true);
	Connection->SetAudioOutputDeviceMuted(false);
	Connection->SetAudioOutputDeviceMuted(true);
	ASSERT_TRUE(Settle());
	auto Mic = RequestsOfKind(req_connector_mute_local_mic);
	ASSERT_EQ(Mic.size(), 1u);
	EXPECT_EQ(Mic[0].Field("mute"), "1");
	EXPECT_FALSE(Mic[0].bWithCount);
	EXPECT_EQ(RequestsOfKind(req_connector_mute_local_speaker).size(), 1u);
	EXPECT_TRUE(Handler->Assertions.empty());
}

TEST_F(ClientConnectionTest, DeviceChoicesFollowTheListsAndTheSdksAnswers)
{
	Start();
	VoiceSdkSim::ClearRequests();
	const auto Inputs = Connection->GetAvailableAudioInputDevices();
	EXPECT_EQ(Connection->SetApplicationChosenAudioInputDevice(AudioDeviceId::FromUtf8("no-such", "x")), VCS_STATUS_NO_EXIST);
	EXPECT_TRUE(Handler->HasAssertion("validDevice.IsValid()"));
	EXPECT_EQ(Connection->SetApplicationChosenAudioInputDevice(AudioDeviceId()), VCS_STATUS_INVALID_ARGUMENT);

	// The device with a non-ASCII name goes out in the ANSI code page.
	EXPECT_EQ(Connection->SetApplicationChosenAudioInputDevice(AudioDeviceId::FromUtf8("capture-usb", "other name")), 0);
	EXPECT_FALSE(Connection->IsUsingOperatingSystemChosenAudioInputDevice()) << "the input answer follows the wish";
	EXPECT_EQ(Connection->SetApplicationChosenAudioInputDevice(Inputs[1]), 0);
	ASSERT_TRUE(Settle());
	auto Sets = RequestsOfKind(req_aux_set_capture_device);
	ASSERT_EQ(Sets.size(), 1u) << "the device already chosen is not sent again";
	EXPECT_EQ(Sets[0].Field("capture_device_id"), "capture-usb");
	EXPECT_TRUE(Handler->Has("onSetApplicationChosenAudioInputDeviceCompleted(capture-usb)"));

	EXPECT_TRUE(Connection->IsUsingOperatingSystemChosenAudioOutputDevice());
	EXPECT_EQ(Connection->SetApplicationChosenAudioOutputDevice(Connection->GetAvailableAudioOutputDevices()[1]), 0);
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Connection->IsUsingOperatingSystemChosenAudioOutputDevice());
	EXPECT_EQ(RequestsOfKind(req_aux_set_render_device)[0].Field("render_device_id"), "render-headset");

	// Back to the system's device: "Default System Device" is sent, with no completion event.
	Handler->Clear();
	Connection->UseOperatingSystemChosenAudioInputDevice();
	Connection->UseOperatingSystemChosenAudioInputDevice();
	ASSERT_TRUE(Settle());
	Sets = RequestsOfKind(req_aux_set_capture_device);
	ASSERT_EQ(Sets.size(), 2u);
	EXPECT_EQ(Sets[1].Field("capture_device_id"), "Default System Device");
	EXPECT_FALSE(Handler->Has("onSetApplicationChosenAudioInputDeviceCompleted"));

	// A failed set is reported; asking for the same device again then sends nothing.
	VoiceSdkSim::FailNext(req_aux_set_capture_device, VX_E_FAILED);
	EXPECT_EQ(Connection->SetApplicationChosenAudioInputDevice(Inputs[0]), 0);
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->Has("onSetApplicationChosenAudioInputDeviceFailed(capture-headset,Failed (1000)"));
	EXPECT_EQ(Connection->SetApplicationChosenAudioInputDevice(Inputs[0]), 0);
	ASSERT_TRUE(Settle());
	EXPECT_EQ(RequestsOfKind(req_aux_set_capture_device).size(), 3u);
}

TEST_F(ClientConnectionTest, DeviceChangesAskForTheListsAndReportOnlyWhatChanged)
{
	Start();
	struct FCase
	{
		int State;
		size_t Capture, Render;
	};
	for (const FCase& Case : {FCase{0, 1, 1}, FCase{1, 0, 1}, FCase{2, 1, 0}, FCase{3, 1, 1}, FCase{4, 1, 1}, FCase{5, 0, 0}})
	{
		VoiceSdkSim::ClearRequests();
		Handler->Clear();
		VoiceSdkSim::DevicesChanged(Case.State);
		ASSERT_TRUE(Settle());
		EXPECT_EQ(RequestsOfKind(req_aux_get_capture_devices).size(), Case.Capture) << Case.State;
		EXPECT_EQ(RequestsOfKind(req_aux_get_render_devices).size(), Case.Render) << Case.State;
		EXPECT_FALSE(Handler->Has("onAvailableAudioDevicesChanged")) << "the same lists change nothing";
	}

	// Only the system's choice changes.
	Handler->Clear();
	auto Devices = std::vector<VoiceSdkSim::FDevice>{{"capture-headset", "Headset Microphone", 0},
		{"capture-usb", "Micr\xF3" "fono USB", 0}, {"capture-virtual", "Virtual Capture", 1}};
	VoiceSdkSim::SetCaptureDevices(Devices, Devices[1]);
	VoiceSdkSim::DevicesChanged(2);
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Handler->Has("onAvailableAudioDevicesChanged"));
	EXPECT_TRUE(Handler->Has("onOperatingSystemChosenAudioInputDeviceChanged(capture-usb)"));
}

TEST_F(ClientConnectionTest, ARefusedJoinLeavesTheChannelDisconnectedWhateverTheReturnCode)
{
	Start();
	ConnectAndLogin();
	VoiceSdkSim::SetRefusedChannel(ChannelUri("closed"), VX_E_ACCESS_DENIED);
	Join("alice", "closed");
	EXPECT_TRUE(Handler->Has("onChannelJoinFailed(alice," + ChannelUri("closed") + ",Access denied (20200)"));

	// A return code other than 1 ends the join as well, so a later join still goes out.
	VoiceSdkSim::FailNext(req_sessiongroup_add_session, VX_E_FAILED, 2);
	Join("alice", "odd");
	EXPECT_TRUE(Handler->Has("onChannelJoinFailed(alice," + ChannelUri("odd") + ",Failed (1000)"));
	Join("alice", "open");
	EXPECT_TRUE(Handler->Has("onChannelJoined(alice," + ChannelUri("open") + ")"));

	// Refused after it was left: the channel stays disconnected and can be joined again.
	VoiceSdkSim::HoldNext(req_sessiongroup_add_session);
	VoiceSdkSim::FailNext(req_sessiongroup_add_session, VX_E_FAILED);
	Join("alice", "late");
	ASSERT_EQ(Connection->LeaveChannel(AccountName("alice"), Uri(ChannelUri("late").c_str())), 0);
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	Join("alice", "late");
	EXPECT_TRUE(Handler->Has("onChannelJoined(alice," + ChannelUri("late") + ")"));
}

TEST_F(ClientConnectionTest, OneChannelAtATimeMovesJoinFirstThenLeave)
{
	Start();
	ConnectAndLogin();
	Join("alice", "a");
	VoiceSdkSim::ClearRequests();
	VoiceSdkSim::HoldNext(req_sessiongroup_add_session);
	ASSERT_EQ(Connection->JoinChannel(AccountName("alice"), Uri(ChannelUri("b").c_str()), "t", 1), 0);
	auto Requests = VoiceSdkSim::Requests();
	ASSERT_EQ(Requests.size(), 2u);
	EXPECT_EQ(Requests[0].Kind, req_sessiongroup_add_session);
	EXPECT_EQ(Requests[0].Field("uri"), ChannelUri("b"));
	EXPECT_EQ(Requests[1].Kind, req_sessiongroup_set_tx_all_sessions);
	ASSERT_TRUE(Settle());
	// The step after, while b is connecting, leaves a.
	auto Removes = RequestsOfKind(req_sessiongroup_remove_session);
	ASSERT_EQ(Removes.size(), 1u);
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->Has("onChannelExited(alice," + ChannelUri("a") + ",Success (0)"));
	EXPECT_TRUE(Handler->Has("onChannelJoined(alice," + ChannelUri("b") + ")"));

	// A leave asked while connecting goes out once connected.
	VoiceSdkSim::ClearRequests();
	VoiceSdkSim::HoldNext(req_sessiongroup_add_session);
	Join("alice", "c");
	ASSERT_EQ(Connection->LeaveChannel(AccountName("alice"), Uri(ChannelUri("c").c_str())), 0);
	ASSERT_TRUE(Settle());
	const size_t RemovesBefore = RequestsOfKind(req_sessiongroup_remove_session).size();
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	EXPECT_EQ(RequestsOfKind(req_sessiongroup_remove_session).size(), RemovesBefore + 1);
}

TEST_F(ClientConnectionTest, MultiChannelJoinsGoOneAtATime)
{
	Start(true, false);
	ConnectAndLogin();
	VoiceSdkSim::ClearRequests();
	VoiceSdkSim::HoldNext(req_sessiongroup_add_session);
	ASSERT_EQ(Connection->JoinChannel(AccountName("alice"), Uri(ChannelUri("x").c_str()), "t", 1), 0);
	ASSERT_EQ(Connection->JoinChannel(AccountName("alice"), Uri(ChannelUri("y").c_str()), "t", 1), 0);
	ASSERT_TRUE(Settle());
	EXPECT_EQ(RequestsOfKind(req_sessiongroup_add_session).size(), 1u);
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	EXPECT_EQ(RequestsOfKind(req_sessiongroup_add_session).size(), 2u);
	EXPECT_EQ(Handler->Count("onChannelJoined"), 2);
	EXPECT_EQ(RequestsOfKind(req_sessiongroup_remove_session).size(), 0u);
}

TEST_F(ClientConnectionTest, SessionEndsAreExitsOrQuietRejoins)
{
	Start();
	ConnectAndLogin();
	std::string S = Join("alice", "lobby");
	Handler->Clear();

	// A normal end while the channel is still wanted: no exit, and the channel is joined again.
	VoiceSdkSim::EndSession(S, 0);
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Handler->Has("onChannelExited"));
	auto Adds = RequestsOfKind(req_sessiongroup_add_session);
	ASSERT_EQ(Adds.size(), 2u);
	S = Adds.back().Field("session_handle");
	EXPECT_TRUE(Handler->Has("onChannelJoined(alice," + ChannelUri("lobby") + ")"));

	// The service ends it with 500: an exit with 500, and no rejoin.
	VoiceSdkSim::EndSession(S, VX_E_CONNECTION_TERMINATED, false);
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->Has("onChannelExited(alice," + ChannelUri("lobby") + ",Connection terminated (500)"));
	EXPECT_EQ(RequestsOfKind(req_sessiongroup_add_session).size(), 2u);
}

TEST_F(ClientConnectionTest, ParticipantEventsAreCheckedAndFiltered)
{
	Start();
	ConnectAndLogin();
	const std::string S = Join("alice", "lobby");
	const std::string Bob = ParticipantUri("bob");
	VoiceSdkSim::AddParticipant(S, Bob);
	VoiceSdkSim::UpdateParticipant(S, Bob, 1, false, 0.5);
	ASSERT_TRUE(Settle());
	Handler->Clear();

	// Energy only, without the audio bit: stored, not reported.
	VoiceSdkSim::UpdateParticipant(S, Bob, 0, false, 0.9);
	// Nothing changed: not reported.
	VoiceSdkSim::UpdateParticipant(S, Bob, 1, false, 0.9);
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Handler->Has("onParticipantUpdated"));
	// A NaN energy always counts as a change.
	VoiceSdkSim::UpdateParticipant(S, Bob, 1, false, std::nan(""));
	ASSERT_TRUE(Settle());
	EXPECT_EQ(Handler->Count("onParticipantUpdated"), 1);

	// The logged-in user added again while connected, and a duplicate participant.
	VoiceSdkSim::AddParticipant(S, ParticipantUri("someone-else-self"), true);
	VoiceSdkSim::AddParticipant(S, Bob);
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->HasAssertion("GetCurrentState() == Channel::ChannelStateConnecting"));
	EXPECT_TRUE(Handler->HasAssertion("p == NULL"));
	EXPECT_EQ(Handler->Count("onChannelJoined"), 0);
	EXPECT_TRUE(Handler->Has("onParticipantAdded(alice," + ChannelUri("lobby") + "," + ParticipantUri("someone-else-self") + ",self)"));

	// Events for a session nobody has.
	Handler->Assertions.clear();
	VoiceSdkSim::RemoveParticipant("S-unknown", Bob, 0);
	VoiceSdkSim::UpdateParticipant("S-unknown", Bob, 1, true, 1.0);
	ASSERT_TRUE(Settle());
	EXPECT_FALSE(Handler->Has("onParticipantLeft"));
}

TEST_F(ClientConnectionTest, MutingForMeSendsOneRequestAtATime)
{
	Start();
	ConnectAndLogin();
	const std::string S = Join("alice", "lobby");
	const Uri Bob(ParticipantUri("bob").c_str());
	const Uri Lobby(ChannelUri("lobby").c_str());
	VoiceSdkSim::AddParticipant(S, Bob.ToString());
	ASSERT_TRUE(Settle());
	EXPECT_EQ(Connection->SetParticipantMutedForMe(AccountName("alice"), Uri(ParticipantUri("nobody").c_str()), Lobby, true), VCS_STATUS_NO_EXIST);
	EXPECT_EQ(Connection->SetParticipantMutedForMe(AccountName("alice"), Bob, Uri(), true), VCS_STATUS_INVALID_ARGUMENT);

	VoiceSdkSim::HoldNext(req_session_set_participant_mute_for_me);
	EXPECT_EQ(Connection->SetParticipantMutedForMe(AccountName("alice"), Bob, Lobby, true), 0);
	EXPECT_EQ(Connection->SetParticipantMutedForMe(AccountName("alice"), Bob, Lobby, true), 0);
	ASSERT_TRUE(Settle());
	auto Mutes = RequestsOfKind(req_session_set_participant_mute_for_me);
	ASSERT_EQ(Mutes.size(), 1u);
	EXPECT_EQ(Mutes[0].Field("session_handle"), S);
	EXPECT_EQ(Mutes[0].Field("participant_uri"), Bob.ToString());
	EXPECT_EQ(Mutes[0].Field("mute"), "1");
	// Changed back before the answer: sent when the answer comes.
	EXPECT_EQ(Connection->SetParticipantMutedForMe(AccountName("alice"), Bob, Lobby, false), 0);
	VoiceSdkSim::ReleaseHeld();
	ASSERT_TRUE(Settle());
	Mutes = RequestsOfKind(req_session_set_participant_mute_for_me);
	ASSERT_EQ(Mutes.size(), 2u);
	EXPECT_EQ(Mutes[1].Field("mute"), "0");
	EXPECT_TRUE(Handler->Has(std::string("onSetParticipantMutedForMeCompleted(alice,") + Bob.ToString() + "," + Lobby.ToString() + ",1)"));
	EXPECT_TRUE(Handler->Has(std::string("onSetParticipantMutedForMeCompleted(alice,") + Bob.ToString() + "," + Lobby.ToString() + ",0)"));

	VoiceSdkSim::FailNext(req_session_set_participant_mute_for_me, VX_E_FAILED);
	EXPECT_EQ(Connection->SetParticipantMutedForMe(AccountName("alice"), Bob, Lobby, true), 0);
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->Has(std::string("onSetParticipantMutedForMeFailed(alice,") + Bob.ToString() + "," + Lobby.ToString() + ",1,Failed (1000)"));
	// The wish went back to the current value, so asking again sends again.
	EXPECT_EQ(Connection->SetParticipantMutedForMe(AccountName("alice"), Bob, Lobby, true), 0);
	ASSERT_TRUE(Settle());
	EXPECT_EQ(RequestsOfKind(req_session_set_participant_mute_for_me).size(), 4u);
}

TEST_F(ClientConnectionTest, UnknownMessagesAreReportedAndNeverEndTheProcess)
{
	Start();
	ConnectAndLogin();
	SetAbortOnAssertion(true);
	VoiceSdkSim::UnknownResponse(250);
	VoiceSdkSim::UnknownEvent(99);
	// Types the layer passes over.
	VoiceSdkSim::UnknownResponse(110);
	VoiceSdkSim::UnknownEvent(24);
	ASSERT_TRUE(Settle());
	SetAbortOnAssertion(false);
	VoiceSdkSim::UnknownResponse(95, 1);
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->HasAssertion("VivoxClientApi::ClientConnectionImpl::DispatchResponse: resp == NULL"));
	EXPECT_TRUE(Handler->HasAssertion("VivoxClientApi::ClientConnectionImpl::DispatchEvent: evt == NULL"));
	EXPECT_TRUE(Handler->HasAssertion("resp->base.return_code != 1"));
	EXPECT_EQ(Handler->Assertions.size(), 3u);
}

TEST_F(ClientConnectionTest, MessagesForGoneLoginsAreReported)
{
	Start();
	ConnectAndLogin();
	VoiceSdkSim::MediaState("S-none", session_media_connected, 0, nullptr);
	VoiceSdkSim::TextState("S-none", 1);
	VoiceSdkSim::PlaybackUpdated("G-none", sessiongroup_playback_stopped);
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(Handler->HasAssertion("evt->state != session_media_connected"));
	EXPECT_EQ(std::count_if(Handler->Assertions.begin(), Handler->Assertions.end(),
				  [](const std::string& A) { return A.find("login != NULL") != std::string::npos; }),
		2);
}

TEST_F(ClientConnectionTest, ShutdownEndsWhenTheShutdownAnswerFailsOrNeverComes)
{
	Start();
	ConnectAndLogin();
	VoiceSdkSim::DropNext(req_connector_initiate_shutdown);
	Connection.reset(); // returns: the wait is bounded
	EXPECT_FALSE(VoiceSdkSim::IsInitialized());

	Connection = std::make_unique<ClientConnection>();
	VoiceSdkSim::Reset();
	Start();
	ConnectAndLogin();
	VoiceSdkSim::FailNext(req_connector_initiate_shutdown, VX_E_FAILED);
	Connection.reset();
	EXPECT_TRUE(Handler->HasAssertion("resp->base.return_code == 0"));
	EXPECT_FALSE(VoiceSdkSim::IsInitialized());
}

TEST_F(ClientConnectionTest, SdkLogLinesReachTheHandlerOnTheSdksThread)
{
	Start();
	KovoWindows::ClearDebugOutput();
	VoiceSdkSim::EmitLog(1, "Audio", "capture restarted");
	VoiceSdkSim::EmitLog(3, "Audio", "too detailed"); // above the configured level
	ASSERT_TRUE(Settle());
	const std::string Out = KovoWindows::GetDebugOutput();
	EXPECT_NE(Out.find(" Warn   "), std::string::npos) << Out;
	EXPECT_NE(Out.find(" Audio - capture restarted\r\n"), std::string::npos) << Out;
	EXPECT_EQ(Out.find("too detailed"), std::string::npos);
	for (std::thread::id Id : VoiceSdkSim::LogThreads())
	{
		EXPECT_EQ(Id, VoiceSdkSim::WorkerThread());
	}
}

TEST_F(ClientConnectionTest, AnswersToKindsTheLayerDoesNotIssueReachTheLoginTheyName)
{
	Start();
	ConnectAndLogin();
	const std::string S = Join("alice", "lobby");
	const std::string G = VoiceSdkSim::SessionGroupOf(S);
	const std::string A = RequestsOfKind(req_account_anonymous_login).back().Field("account_handle");
	const std::string Lobby = ChannelUri("lobby");
	const std::string Bob = ParticipantUri("bob");
	Handler->Clear();

	auto IssueKinds = [&] {
		auto* Tx = NewRequest(vx_req_sessiongroup_set_tx_session_create);
		Tx->sessiongroup_handle = vx_strdup(G.c_str());
		Tx->session_handle = vx_strdup(S.c_str());
		IssueRequest(&Tx->base);
		auto* None = NewRequest(vx_req_sessiongroup_set_tx_no_session_create);
		None->sessiongroup_handle = vx_strdup(G.c_str());
		IssueRequest(&None->base);
		auto* Volume = NewRequest(vx_req_session_set_local_speaker_volume_create);
		Volume->session_handle = vx_strdup(S.c_str());
		Volume->volume = 44;
		IssueRequest(&Volume->base);
		auto* ForMe = NewRequest(vx_req_session_set_participant_volume_for_me_create);
		ForMe->session_handle = vx_strdup(S.c_str());
		ForMe->participant_uri = vx_strdup(Bob.c_str());
		ForMe->volume = 47;
		IssueRequest(&ForMe->base);
		auto* ForAll = NewRequest(vx_req_session_set_participant_mute_for_all_create);
		ForAll->session_handle = vx_strdup(S.c_str());
		ForAll->participant_uri = vx_strdup(Bob.c_str());
		ForAll->mute = 1;
		IssueRequest(&ForAll->base);
		auto* Kick = NewRequest(vx_req_channel_kick_create);
		Kick->account_handle = vx_strdup(A.c_str());
		Kick->channel_uri = vx_strdup(Lobby.c_str());
		Kick->participant_uri = vx_strdup(Bob.c_str());
		IssueRequest(&Kick->base);
		auto* Play = NewRequest(vx_req_sessiongroup_play_file_create);
		Play->sessiongroup_handle = vx_strdup(G.c_str());
		Play->file_name = vx_strdup("intro.wav");
		IssueRequest(&Play->base);
		auto* Control = NewRequest(vx_req_account_control_communications_create);
		Control->account_handle = vx_strdup(A.c_str());
		IssueRequest(&Control->base);
		ASSERT_TRUE(Settle());
	};

	IssueKinds();
	const std::vector<std::string> Completed = {
		"onSetChannelTransmissionToSpecificChannelCompleted(alice," + Lobby + ")",
		"onSetChannelTransmissionToNoneCompleted(alice)",
		"onSetChannelAudioOutputDeviceVolumeCompleted(alice," + Lobby + ",44)",
		"onSetParticipantAudioOutputDeviceVolumeForMeCompleted(alice," + Bob + "," + Lobby + ",47)",
		"onSetParticipantMutedForAllCompleted(alice," + Bob + "," + Lobby + ",1)",
		"onParticipantKickedCompleted(alice," + Lobby + "," + Bob + ")",
		"onStartPlayFileIntoChannels(alice,intro.wav)",
	};
	for (const std::string& Line : Completed)
	{
		EXPECT_TRUE(Handler->Has(Line)) << Line;
	}
	EXPECT_EQ(Handler->Lines.size(), Completed.size()) << "communications control reports nothing";

	// Failures, and a channel volume refused with 1001, which is dropped.
	Handler->Clear();
	for (vx_request_type Kind : {req_sessiongroup_set_tx_session, req_sessiongroup_set_tx_no_session, req_session_set_participant_volume_for_me,
			 req_session_set_participant_mute_for_all, req_channel_kick, req_sessiongroup_play_file})
	{
		VoiceSdkSim::FailNext(Kind, VX_E_FAILED);
	}
	VoiceSdkSim::FailNext(req_session_set_local_speaker_volume, VX_E_NO_EXIST);
	IssueKinds();
	EXPECT_TRUE(Handler->Has("onSetChannelTransmissionToSpecificChannelFailed(alice," + Lobby + ",Failed (1000)"));
	EXPECT_TRUE(Handler->Has("onSetChannelTransmissionToNoneFailed(alice,Failed (1000)"));
	EXPECT_TRUE(Handler->Has("onParticipantKickFailed(alice," + Lobby + "," + Bob + ",Failed (1000)"));
	EXPECT_TRUE(Handler->Has("onStartPlayFileIntoChannelsFailed(alice,intro.wav,Failed (1000)"));
	EXPECT_FALSE(Handler->Has("onSetChannelAudioOutputDeviceVolume"));
	EXPECT_EQ(Handler->Lines.size(), 6u);
	EXPECT_TRUE(Handler->Assertions.empty());
}

TEST_F(ClientConnectionTest, ADeviceSetWhoseAnswerNeverComesLosesNothing)
{
	Start();
	VoiceSdkSim::DropNext(req_aux_set_capture_device);
	VoiceSdkSim::HoldNext(req_aux_set_render_device);
	ASSERT_EQ(Connection->SetApplicationChosenAudioInputDevice(Connection->GetAvailableAudioInputDevices()[0]), 0);
	ASSERT_EQ(Connection->SetApplicationChosenAudioOutputDevice(Connection->GetAvailableAudioOutputDevices()[0]), 0);
	ASSERT_TRUE(Settle());
	// The policy copies the two requests carry are freed with the connection (the leak check
	// of this build sees it).
	Connection.reset();
	EXPECT_FALSE(VoiceSdkSim::IsInitialized());
}

namespace
{
// Disconnects from inside the first event whose debug line names the operation, as a game may
// from any voice callback.
class FDisconnectingHandler : public FRecordingHandler
{
public:
	void WriteLine(const char* Text) override
	{
		FRecordingHandler::WriteLine(Text);
		if (Connection != nullptr && !DisconnectOn.empty() && std::string(Text).find("::" + DisconnectOn + "(") != std::string::npos)
		{
			DisconnectOn.clear();
			Connection->Disconnect(Uri(Server));
		}
	}
	ClientConnection* Connection = nullptr;
	std::string DisconnectOn;
};
} // namespace

TEST_F(ClientConnectionTest, AHandlerMayDisconnectFromAnyEventItIsGiven)
{
	const std::string Bob = ParticipantUri("bob");
	for (const char* Event : {"onLoginCompleted", "onChannelJoined", "onParticipantAdded", "onSetChannelTransmissionToAllCompleted",
			 "onParticipantUpdated", "onSetParticipantMutedForMeCompleted", "onParticipantLeft", "onChannelExited", "onLogoutCompleted"})
	{
		SCOPED_TRACE(Event);
		Connection.reset();
		auto Disconnecting = std::make_unique<FDisconnectingHandler>();
		Handler = std::move(Disconnecting);
		Connection = std::make_unique<ClientConnection>();
		auto& H = static_cast<FDisconnectingHandler&>(*Handler);
		H.Connection = Connection.get();
		Start();
		VoiceSdkSim::ClearRequests();
		H.DisconnectOn = Event;

		// Every step of a session; the ones after the disconnect are simply refused.
		Connection->Connect(Uri(Server));
		Connection->Login(AccountName("alice"), "tok");
		ASSERT_TRUE(Settle());
		Connection->JoinChannel(AccountName("alice"), Uri(ChannelUri("lobby").c_str()), "chan-token", 1);
		ASSERT_TRUE(Settle());
		auto Adds = RequestsOfKind(req_sessiongroup_add_session);
		const std::string S = Adds.empty() ? std::string("S-none") : Adds.back().Field("session_handle");
		VoiceSdkSim::AddParticipant(S, Bob);
		VoiceSdkSim::UpdateParticipant(S, Bob, 1, true, 0.5);
		ASSERT_TRUE(Settle());
		Connection->SetParticipantMutedForMe(AccountName("alice"), Uri(Bob.c_str()), Uri(ChannelUri("lobby").c_str()), true);
		ASSERT_TRUE(Settle());
		VoiceSdkSim::RemoveParticipant(S, Bob, 0);
		ASSERT_TRUE(Settle());
		Connection->LeaveChannel(AccountName("alice"), Uri(ChannelUri("lobby").c_str()));
		ASSERT_TRUE(Settle());
		Connection->Logout(AccountName("alice"));
		ASSERT_TRUE(Settle());
		EXPECT_TRUE(H.DisconnectOn.empty()) << "the event came";
		EXPECT_TRUE(H.Has("onDisconnected("));

		// And voice works again.
		H.Clear();
		ASSERT_EQ(Connection->Connect(Uri(Server)), 0);
		ASSERT_EQ(Connection->Login(AccountName("carol"), "tok"), 0);
		ASSERT_TRUE(Settle());
		EXPECT_TRUE(H.Has("onLoginCompleted(carol)"));
		EXPECT_EQ(Impl().GetCurrentConnectionState(), ClientConnectionImpl::ConnectionStateConnected);
	}
}

TEST_F(ClientConnectionTest, TheUnchangedMediaMaskChangesNothing)
{
	Start();
	ConnectAndLogin();
	const std::string S = Join("alice", "lobby", 1);
	const std::string Self = ParticipantUri("alice");
	VoiceSdkSim::ClearRequests();
	Handler->Clear();
	for (int I = 0; I < 6; ++I)
	{
		VoiceSdkSim::UpdateParticipant(S, Self, 0xFFFFFFFFu, I % 2 == 0, 0.1 * I, false, true);
	}
	ASSERT_TRUE(Settle());
	EXPECT_TRUE(VoiceSdkSim::Requests().empty()) << VoiceSdkSim::Requests().front().KindName;
	// The known mask (audio) stands, so each change is still reported.
	EXPECT_EQ(Handler->Count("::onParticipantUpdated("), 6);
}
