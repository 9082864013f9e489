// The simulated SDK's contract: one response per request, echoing it; messages handed out
// without blocking; every text copy accounted for.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "VoiceSdk.h"
#include "VoiceSdkSimulation.h"

namespace
{
std::atomic<int> GNotifications{0};

void OnMessage(void*) { ++GNotifications; }

class VoiceSdkTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		VoiceSdkSim::Reset();
		Strings = VoiceSdkSim::LiveStrings();
		vx_sdk_config_t Config;
		ASSERT_EQ(vx_get_default_config3(&Config, sizeof(Config)), 0);
		Config.pf_sdk_message_callback = &OnMessage;
		ASSERT_EQ(vx_initialize3(&Config, sizeof(Config)), 0);
		EXPECT_EQ(vx_initialize3(&Config, sizeof(Config)), VX_E_ALREADY_INITIALIZED);
	}
	void TearDown() override
	{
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
	std::set<vx_req_base_t*> Issued;
	for (int I = 0; I < 20; ++I)
	{
		vx_req_connector_set_local_mic_volume_t* Req = nullptr;
		ASSERT_EQ(vx_req_connector_set_local_mic_volume_create(&Req), 0);
		Req->volume = 40 + I % 20;
		Req->base.cookie = vx_strdup("cookie");
		Issued.insert(&Req->base);
		int Count = 0;
		ASSERT_EQ(vx_issue_request3(&Req->base, &Count), 0);
		EXPECT_GE(Count, 1);
	}
	ASSERT_TRUE(VoiceSdkSim::WaitIdle());
	EXPECT_GT(GNotifications.load(), 0);
	EXPECT_EQ(VoiceSdkSim::Outstanding(), 0);
	int Responses = 0;
	vx_message_base_t* Msg = nullptr;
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
	EXPECT_EQ(vx_get_message(&Msg), 0);
	EXPECT_EQ(Msg, nullptr);
	EXPECT_EQ(vx_get_message(nullptr), VX_E_INVALID_ARGUMENT);
	EXPECT_EQ(vx_issue_request3(nullptr, nullptr), VX_E_INVALID_ARGUMENT);
	EXPECT_EQ(vx_destroy_message(nullptr), VX_E_INVALID_ARGUMENT);
	vx_sdk_config_t Small;
	EXPECT_EQ(vx_get_default_config3(&Small, 4), VX_E_INVALID_ARGUMENT);
	EXPECT_STREQ(vx_get_error_string(123456), "Unknown error");

	// A text freed twice is counted, not freed again.
	char* Text = vx_strdup("once");
	vx_free(Text);
	vx_free(Text);
	EXPECT_EQ(VoiceSdkSim::BadFrees(), 1);
	VoiceSdkSim::Reset();
}

TEST_F(VoiceSdkTest, WhatIsLeftAtShutdownIsFreedAndLaterRequestsAreRefused)
{
	VoiceSdkSim::HoldNext(req_account_logout);
	vx_req_account_logout_t* Held = nullptr;
	vx_req_account_logout_create(&Held);
	Held->account_handle = vx_strdup("A1");
	vx_issue_request3(&Held->base, nullptr);
	vx_req_account_logout_t* Answered = nullptr;
	vx_req_account_logout_create(&Answered);
	Answered->account_handle = vx_strdup("A2");
	vx_issue_request3(&Answered->base, nullptr);
	ASSERT_TRUE(VoiceSdkSim::WaitIdle());
	EXPECT_EQ(VoiceSdkSim::Outstanding(), 1);
	ASSERT_EQ(vx_uninitialize(), 0);

	vx_req_account_logout_t* Late = nullptr;
	vx_req_account_logout_create(&Late);
	Late->account_handle = vx_strdup("A3");
	EXPECT_EQ(vx_issue_request3(&Late->base, nullptr), VX_E_NOT_INITIALIZED);
	EXPECT_EQ(VoiceSdkSim::LiveStrings(), Strings);
	vx_sdk_config_t Config;
	vx_get_default_config3(&Config, sizeof(Config));
	ASSERT_EQ(vx_initialize3(&Config, sizeof(Config)), 0);
}
