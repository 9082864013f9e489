// Session invites: sent to the matchmaking service, received from the service over a real XMPP
// server, and taken from the command line.
#include <gtest/gtest.h>

#include "IdentityKovoXmppTestFixture.h"
#include "OnlineFriendsKovo.h"
#include "OnlineSessionInterfaceKovo.h"
#include "SessionKovoTestFixture.h"
#include "XmppModule.h"
#include "XmppServerFixture.h"

namespace
{
	const FName Game(TEXT("Game"));
	const FString GameInviteType = TEXT("com.dravikgames.modules.matchmaking.core.manager.GameInvite");
}

class FSessionInviteSendTest : public KovoSessionTests::FSessionKovoTest
{
};

TEST_F(FSessionInviteSendTest, InvitesPostTheFriendsToTheSessionAndSayTheyWereQueued)
{
	using namespace KovoSessionTests;
	FNamedOnlineSessionKovo* Session = CreateHostedSession(Game, "sess-inv");
	ASSERT_NE(Session, nullptr);
	Backend.QueueReply("POST", SessionPath + "/sess-inv/invite", FLoopbackReply::Empty(204));
	EXPECT_TRUE(Sessions->SendSessionInviteToFriends(0, Game, Ids({TEXT("f1"), TEXT("f/2")})));
	ASSERT_TRUE(PumpUntil([&] { return RequestsTo("POST", SessionPath + "/sess-inv/invite").size() == 1; }));
	const FLoopbackRequest Invite = RequestsTo("POST", SessionPath + "/sess-inv/invite")[0];
	EXPECT_EQ(Invite.Body, "[\"f1\",\"f/2\"]");
	EXPECT_EQ(Invite.GetHeader("Content-Type"), "application/json");
	EXPECT_EQ(Invite.GetHeader("Authorization"), "bearer " + Utf8(HostToken));

	// Refusals: nobody to invite, no such session, no logged-in inviter.
	EXPECT_FALSE(Sessions->SendSessionInviteToFriends(0, Game, FUniqueNetIdRefList()));
	EXPECT_FALSE(Sessions->SendSessionInviteToFriend(0, FName(TEXT("Nope")), FUniqueNetIdString(TEXT("f1"))));
	EXPECT_TRUE(Log.HasLine(TEXT("KOVO: Missing or invalid session Nope for invite request"), ELogVerbosity::Warning));
	EXPECT_FALSE(Sessions->SendSessionInviteToFriend(1, Game, FUniqueNetIdString(TEXT("f1"))));

	// A failed invite is only logged.
	Backend.QueueReply("POST", SessionPath + "/sess-inv/invite", FLoopbackReply::Json(403, MakeErrorBody("errors.com.dravikgames.common.forbidden", "no", 1023)));
	EXPECT_TRUE(Sessions->SendSessionInviteToFriend(FUniqueNetIdString(HostAccount), Game, FUniqueNetIdString(TEXT("f3"))));
	ASSERT_TRUE(PumpUntil([&] { return Log.HasLine(TEXT("KOVO: Send invite request failed. Invalid response."), ELogVerbosity::Warning); }));
	EXPECT_EQ(RequestsTo("POST", SessionPath + "/sess-inv/invite").back().Body, "[\"f3\"]");
}

TEST_F(FSessionInviteSendTest, EachLocalUsersConnectionKeepsItsOwnInviteHandler)
{
	FXmppModule& Xmpp = FXmppModule::Get();
	const IXmppConnectionRef First = Xmpp.CreateConnection(TEXT("session-handler-1"));
	const IXmppConnectionRef Second = Xmpp.CreateConnection(TEXT("session-handler-2"));
	const auto IsBound = [this](const IXmppConnectionRef& Connection) {
		return Connection->Messages()->OnMessageReceived().IsBoundToObject(Sessions.Get());
	};
	Sessions->HandleXmppConnectionCreated(First);
	Sessions->HandleXmppConnectionCreated(Second);
	EXPECT_TRUE(IsBound(First));
	EXPECT_TRUE(IsBound(Second));
	// The first user's connection goes first: its handler goes with it, the second one's stays.
	Sessions->HandleXmppConnectionRemoved(First);
	EXPECT_FALSE(IsBound(First));
	EXPECT_TRUE(IsBound(Second));
	Sessions->HandleXmppConnectionRemoved(Second);
	EXPECT_FALSE(IsBound(Second));
	Xmpp.RemoveConnection(First);
	Xmpp.RemoveConnection(Second);
	Xmpp.ProcessPendingRemovals();
}

class FSessionCommandLineInviteTest : public KovoSessionTests::FSessionKovoTest
{
protected:
	// In place before the subsystem is made: the session interface reads it at construction.
	KovoRequestTests::FScopedCommandLine CommandLine{TEXT("Map -invitesession=sess-cl -invitefrom=friend-9")};
};

TEST_F(FSessionCommandLineInviteTest, TheInviteIsLookedUpOnceAHandlerIsBoundAndTheUserLoggedIn)
{
	using namespace KovoSessionTests;
	FApp::SetBuildUniqueId(31);
	std::string Answer = CreatedSessionJson("sess-cl", "friend-9");
	Answer.replace(Answer.find("\"buildUniqueId\":\"0\""), 19, "\"buildUniqueId\":\"31\"");
	Backend.SetReply("GET", SessionPath + "/sess-cl", FLoopbackReply::Json(200, Answer));
	KovoTesting::PumpFrames(3, 0.0);
	Subsystem->Tick(0.0f);
	EXPECT_EQ(Backend.GetRequestCount(), 0u) << "nobody listens yet";

	TArray<FString> Accepted;
	Sessions->AddOnSessionUserInviteAcceptedDelegate_Handle(FOnSessionUserInviteAcceptedDelegate::CreateLambda(
		[&Accepted](bool bOk, int32 LocalUserNum, FUniqueNetIdPtr UserId, const FOnlineSessionSearchResult& Result) {
			Accepted.Add(FString::Printf(TEXT("%d %d %s %s"), bOk ? 1 : 0, LocalUserNum, UserId.IsValid() ? *UserId->ToString() : TEXT("-"),
				*Result.GetSessionIdStr()));
		}));
	ASSERT_TRUE(PumpUntil([&] { return Accepted.Num() == 1; }));
	EXPECT_EQ(Accepted[0], FString(TEXT("1 0 host-account sess-cl")));
	KovoTesting::PumpFrames(3, 0.0);
	Subsystem->Tick(0.0f);
	EXPECT_EQ(RequestsTo("GET", SessionPath + "/sess-cl").size(), 1u) << "tried once";
	EXPECT_EQ(Accepted.Num(), 1);
	FApp::SetBuildUniqueId(0);
}

// ---------------------------------------------------------------------------------------------
// Receiving over XMPP

namespace
{
	using namespace IdentityKovoRestTests;

	class FSessionInviteXmppTest : public FXmppUserTest
	{
	protected:
		const TCHAR* AccountPrefix() const override { return TEXT("si"); }

		void ListenBeforeLogin() override
		{
			Sessions = StaticCastSharedPtr<FOnlineSessionKovo>(Subsystem->GetSessionInterface());
			Sessions->AddOnSessionInviteReceivedDelegate_Handle(FOnSessionInviteReceivedDelegate::CreateLambda(
				[this](const FUniqueNetId& User, const FUniqueNetId& From, const FString& AppId, const FOnlineSessionSearchResult& Result) {
					Invites.Add(FString::Printf(TEXT("%s %s %s %s %d"), *User.ToString(), *From.ToString(), *AppId, *Result.GetSessionIdStr(), Result.PingInMs));
				}));
		}

		void TearDown() override
		{
			Sessions.Reset();
			FXmppUserTest::TearDown();
		}

		static FString InvitePayload(const FString& FromId, const FString& ClientId, const FString& SessionId = TEXT("sess-x"))
		{
			return FString::Printf(TEXT("{\"fromId\":\"%s\",\"sessionName\":\"GameSession\",\"clientId\":\"%s\",\"sessionSettings\":%s}"), *FromId, *ClientId,
				*FString::FromUtf8(KovoSessionTests::CreatedSessionJson(Utf8(SessionId), Utf8(FromId))));
		}

		FOnlineSessionKovoPtr Sessions;
		TArray<FString> Invites;
	};
}

TEST_F(FSessionInviteXmppTest, GameInvitesAreTakenOnlyFromTheServiceOnTheUsersOwnDomain)
{
	IXmppConnectionRef Admin = AdminSender();
	IXmppConnectionRef Mallory = MallorySender();
	IXmppConnectionRef OtherAdmin = OtherAdminSender();

	// From anyone but the service of the user's own domain, or of another type: nothing.
	Send(Mallory, GameInviteType, InvitePayload(TEXT("inviter-1"), TEXT("app-1")));
	Send(OtherAdmin, GameInviteType, InvitePayload(TEXT("inviter-1"), TEXT("app-1")));
	Send(Admin, GameInviteType.ToLower(), InvitePayload(TEXT("inviter-1"), TEXT("app-1")));
	EXPECT_TRUE(Invites.IsEmpty()) << Utf8(FString::Join(Invites, TEXT(" | ")));
	EXPECT_FALSE(Log.HasLine(TEXT("Error parsing payload")));

	Send(Admin, GameInviteType, InvitePayload(TEXT("inviter-1"), TEXT("app-1")));
	ASSERT_EQ(Invites.Num(), 1);
	EXPECT_EQ(Invites[0], UserId + TEXT(" inviter-1 app-1 sess-x 1"));

	// Damaged invites are refused with a warning.
	for (const FString& Bad : {FString(TEXT("not json")), InvitePayload(TEXT("inviter-1"), FString()),
			 InvitePayload(TEXT("inviter-1"), TEXT("app-1")).Replace(TEXT("2130706433"), TEXT("0.0.0.0"))})
	{
		Log.Clear();
		Send(Admin, GameInviteType, Bad);
		EXPECT_TRUE(Log.HasLine(TEXT("KOVO: FOnlineSessionKovo::OnXmppPresenceReceived Error parsing payload user="), ELogVerbosity::Warning)) << Utf8(Bad);
	}
	EXPECT_EQ(Invites.Num(), 1);

	// An invite from a blocked account fires nothing.
	Send(Admin, TEXT("com.dravikgames.friends.core.apiobjects.BlockListEntryAdded"), TEXT("{\"accountId\":\"inviter-2\"}"));
	ASSERT_TRUE(Subsystem->GetKovoFriendsService()->IsPlayerBlocked(FStringNetId(UserId), FStringNetId(TEXT("inviter-2"))));
	Send(Admin, GameInviteType, InvitePayload(TEXT("inviter-2"), TEXT("app-1")));
	EXPECT_EQ(Invites.Num(), 1);
	ExpectNoSecretsInLog();
}
