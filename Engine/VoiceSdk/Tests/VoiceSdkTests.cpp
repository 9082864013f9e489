// The simulated SDK's contract: one response per request, echoing it; messages handed out
// without blocking; every text copy accounted for.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "VoiceSdk.h"
#include "VoiceSdkSimulation.h"

namespace
{
// Atomic because the SDK's worker thread can run the callback while a test reads the count. The
// fixture does not reset it, so it is a running total over the tests in this process.
std::atomic<int> GNotifications{0};

void OnMessage(void*) { ++GNotifications; }

// Runs each test between one initialisation and one shutdown, then checks that no text copy,
// message or bad free is left over. A test that changes those counts on purpose must restore them
// before it ends.
class VoiceSdkTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		VoiceSdkSim::Reset();
		// The baseline is taken before the SDK starts, so TearDown compares against it instead of
		// assuming zero.
		Strings = VoiceSdkSim::LiveStrings();
		vx_sdk_config_t Config;
		ASSERT_EQ(vx_get_default_config3(&Config, sizeof(Config)), 0);
		Config.pf_sdk_message_callback = &OnMessage;
		ASSERT_EQ(vx_initialize3(&Config, sizeof(Config)), 0);
		EXPECT_EQ(vx_initialize3(&Config, sizeof(Config)), VX_E_ALREADY_INITIALIZED);
	}
	void TearDown() override
	{
		// Shutdown comes before the counts because it releases messages the test never fetched.
		vx_uninitialize();
		EXPECT_EQ(VoiceSdkSim::LiveStrings(), Strings);
		EXPECT_EQ(VoiceSdkSim::LiveMessages(), 0);
		EXPECT_EQ(VoiceSdkSim::BadFrees(), 0);
	}
	int Strings = 0;
};
} // namespace

TEST_F(VoiceSdkTest, EachRequestIsAnsweredOnceAndEchoed)
{
	// Addresses identify the requests and are only compared here. erase returns 1 for the first
	// response to a request and would return 0 for a second one.
	std::set<vx_req_base_t*> Issued;
	for (int I = 0; I < 20; ++I)
	{
		vx_req_connector_set_local_mic_volume_t* Req = nullptr;
		ASSERT_EQ(vx_req_connector_set_local_mic_volume_create(&Req), 0);
		Req->volume = 40 + I % 20;
		// The test never frees this copy. TearDown's text count shows that it goes away along with
		// the destroyed response and its request.
		Req->base.cookie = vx_strdup("cookie");
		Issued.insert(&Req->base);
		int Count = 0;
		ASSERT_EQ(vx_issue_request3(&Req->base, &Count), 0);
		EXPECT_GE(Count, 1);
	}
	// vx_get_message does not wait, so draining before the worker is idle could find the queue
	// empty and end the loop early.
	ASSERT_TRUE(VoiceSdkSim::WaitIdle());
	EXPECT_GT(GNotifications.load(), 0);
	EXPECT_EQ(VoiceSdkSim::Outstanding(), 0);
	int Responses = 0;
	vx_message_base_t* Msg = nullptr;
	// An empty queue also returns 0, so the null message is what ends the loop.
	while (vx_get_message(&Msg) == 0 && Msg != nullptr)
	{
		ASSERT_EQ(Msg->type, msg_response);
		auto* Resp = reinterpret_cast<vx_resp_base_t*>(Msg);
		EXPECT_EQ(Resp->type, resp_connector_set_local_mic_volume);
		EXPECT_EQ(Resp->return_code, 0);
		EXPECT_EQ(Issued.erase(Resp->request), 1u) << "each response echoes its own request once";
		vx_destroy_message(Msg);
		++Responses;
	}
	EXPECT_EQ(Responses, 20);
	EXPECT_TRUE(Issued.empty());
	EXPECT_EQ(VoiceSdkSim::RequestsOfKind(req_connector_set_local_mic_volume).size(), 20u);
}

TEST_F(VoiceSdkTest, GettingAMessageNeverBlocksAndBadInputIsRefused)
{
	// Nothing waits: the call returns at once with no message.
	vx_message_base_t* Msg = reinterpret_cast<vx_message_base_t*>(1);
	// Msg starts out non-null, so the next check proves that the call itself wrote the null.
	EXPECT_EQ(vx_get_message(&Msg), 0);
	EXPECT_EQ(Msg, nullptr);
	EXPECT_EQ(vx_get_message(nullptr), VX_E_INVALID_ARGUMENT);
	EXPECT_EQ(vx_issue_request3(nullptr, nullptr), VX_E_INVALID_ARGUMENT);
	EXPECT_EQ(vx_destroy_message(nullptr), VX_E_INVALID_ARGUMENT);
	vx_sdk_config_t Small;
	// A size of 4 is smaller than the structure, and the call must refuse it.
	EXPECT_EQ(vx_get_default_config3(&Small, 4), VX_E_INVALID_ARGUMENT);
	EXPECT_STREQ(vx_get_error_string(123456), "Unknown error");

	// A text freed twice is counted, not freed again.
	char* Text = vx_strdup("once");
	vx_free(Text);
	vx_free(Text);
	EXPECT_EQ(VoiceSdkSim::BadFrees(), 1);
	// Clears the bad free counted above, which would otherwise fail the zero check in TearDown.
	VoiceSdkSim::Reset();
}

// Covers three requests at shutdown: one held without an answer, one answered but never fetched,
// and one issued afterwards.
TEST_F(VoiceSdkTest, WhatIsLeftAtShutdownIsFreedAndLaterRequestsAreRefused)
{
	// Applies only to the next logout, so A1 is held and A2 goes through.
	VoiceSdkSim::HoldNext(req_account_logout);
	vx_req_account_logout_t* Held = nullptr;
	vx_req_account_logout_create(&Held);
	Held->account_handle = vx_strdup("A1");
	vx_issue_request3(&Held->base, nullptr);
	vx_req_account_logout_t* Answered = nullptr;
	vx_req_account_logout_create(&Answered);
	Answered->account_handle = vx_strdup("A2");
	vx_issue_request3(&Answered->base, nullptr);
	// Neither account was ever logged in, but a refusal is an answer too, so only the held request
	// stays outstanding.
	ASSERT_TRUE(VoiceSdkSim::WaitIdle());
	EXPECT_EQ(VoiceSdkSim::Outstanding(), 1);
	ASSERT_EQ(vx_uninitialize(), 0);

	vx_req_account_logout_t* Late = nullptr;
	vx_req_account_logout_create(&Late);
	Late->account_handle = vx_strdup("A3");
	// A refused request is not handed back: the test does not free Late, and the next check
	// expects its account text to be gone as well.
	EXPECT_EQ(vx_issue_request3(&Late->base, nullptr), VX_E_NOT_INITIALIZED);
	EXPECT_EQ(VoiceSdkSim::LiveStrings(), Strings);
	vx_sdk_config_t Config;
	vx_get_default_config3(&Config, sizeof(Config));
	// Starts the SDK again so that TearDown has a running one to shut down.
	ASSERT_EQ(vx_initialize3(&Config, sizeof(Config)), 0);
}

TEST_F(VoiceSdkTest, ARequestNamingAHandleTheServiceDoesNotKnowIsRefused)
{
	auto Login = [](const char* Connector, const char* Account) {
		vx_req_account_anonymous_login_t* Req = nullptr;
		vx_req_account_anonymous_login_create(&Req);
		Req->connector_handle = vx_strdup(Connector);
		Req->account_handle = vx_strdup(Account);
		Req->account_name = vx_strdup("alice");
		vx_issue_request3(&Req->base, nullptr);
	};
	// C2 is the only connector created, so the login on C1 must be refused and the one on C2
	// accepted, in the order they were issued.
	vx_req_connector_create_t* Create = nullptr;
	vx_req_connector_create_create(&Create);
	Create->server_address = vx_strdup("https://voice.example.test/api2/");
	Create->connector_handle = vx_strdup("C2");
	vx_issue_request3(&Create->base, nullptr);
	Login("C1", "A3");
	Login("C2", "A4");
	ASSERT_TRUE(VoiceSdkSim::WaitIdle());
	std::vector<int> ReturnCodes, Statuses;
	vx_message_base_t* Msg = nullptr;
	while (vx_get_message(&Msg) == 0 && Msg != nullptr)
	{
		auto* Resp = reinterpret_cast<vx_resp_base_t*>(Msg);
		// The connector's own response is in the same queue, so only login responses are
		// collected.
		if (Resp->type == resp_account_anonymous_login)
		{
			ReturnCodes.push_back(Resp->return_code);
			Statuses.push_back(Resp->status_code);
		}
		vx_destroy_message(Msg);
	}
	EXPECT_EQ(ReturnCodes, (std::vector<int>{1, 0}));
	EXPECT_EQ(Statuses, (std::vector<int>{VX_E_NO_EXIST, 0}));
	EXPECT_EQ(VoiceSdkSim::HandleFaults(), std::vector<std::string>{"account_anonymous_login: connector C1 is not live (live: C2)"});

	// Without the checks the service takes any handle.
	VoiceSdkSim::ClearHandleFaults();
	// The earlier fault was cleared first, so the empty list checked below speaks for the C9 login
	// alone.
	VoiceSdkSim::SetHandleChecks(false);
	Login("C9", "A5");
	ASSERT_TRUE(VoiceSdkSim::WaitIdle());
	while (vx_get_message(&Msg) == 0 && Msg != nullptr)
	{
		EXPECT_EQ(reinterpret_cast<vx_resp_base_t*>(Msg)->return_code, 0);
		vx_destroy_message(Msg);
	}
	EXPECT_TRUE(VoiceSdkSim::HandleFaults().empty());
	VoiceSdkSim::Reset();
}
