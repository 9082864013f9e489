// Presence: the status text as a table of forms, and presence published by one user through a
// real XMPP server reaching another user's cache (and his friends list) with its status text,
// application id and platform.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "IdentityKovoXmppTestFixture.h"
#include "OnlineFriendsKovo.h"
#include "OnlinePresenceKovo.h"
#include "XmppModule.h"
#include "XmppServerFixture.h"

using namespace IdentityKovoRestTests;

namespace
{
class FPresenceKovoTest : public FIdentityXmppTest
{
protected:
	void SetUp() override
	{
		FIdentityXmppTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Presence = Subsystem->GetKovoPresenceService();
		ASSERT_TRUE(Presence.IsValid());
	}

	void TearDown() override
	{
		for (const FString& Id : Accounts)
		{
			Subsystem->RemoveXmppConnection(FStringNetId(Id));
		}
		FXmppModule::Get().ProcessPendingRemovals();
		Presence.Reset();
		FIdentityXmppTest::TearDown();
	}

	FString NewAccount()
	{
		const FString Password = TEXT("presence-") + FGuid::NewGuid().ToString();
		const FString Id = NewXmppAccount(TEXT("pr"), Password);
		Accounts.Add(Id);
		Passwords.Add(Password);
		return Id;
	}

	/** The subsystem's connection of the account, logged in. */
	TSharedPtr<IXmppConnection> Connect(int32 AccountIndex)
	{
		return LogInSubsystemConnection(Accounts[AccountIndex], Passwords[AccountIndex]);
	}

	FOnlinePresenceKovoPtr Presence;
	TArray<FString> Accounts;
	TArray<FString> Passwords;
};
} // namespace

TEST_F(FPresenceKovoTest, TheStatusTextIsReadInEachOfItsForms)
{
	struct FCase
	{
		const char* Name;
		const TCHAR* StatusStr;
		std::function<void(const FOnlineUserPresenceKovo&)> Check;
	};
	const FCase Cases[] = {
		{"plain text", TEXT("Just chilling"), [](const FOnlineUserPresenceKovo& P) {
			 EXPECT_EQ(P.Status.StatusStr, TEXT("Just chilling"));
			 EXPECT_FALSE(P.bIsPlaying || P.bIsJoinable || P.bHasVoiceSupport);
			 EXPECT_EQ(P.Status.Properties.Num(), 3);
		 }},
		{"full document", TEXT("{\"Status\":\"In a match\",\"bIsPlaying\":true,\"bIsJoinable\":true,\"bHasVoiceSupport\":true,\"SessionId\":\"s-1\",")
			TEXT("\"Properties\":[{\"type\":\"String\",\"value\":\"v\",\"Name\":\"party.joininfodata.7\"},{\"type\":\"String\",\"value\":\"fake\",\"Name\":\"AppId\"},{\"Name\":\"\"}]}"),
			[](const FOnlineUserPresenceKovo& P) {
				EXPECT_EQ(P.Status.StatusStr, TEXT("In a match"));
				EXPECT_TRUE(P.bIsPlaying && P.bIsJoinable && P.bHasVoiceSupport);
				ASSERT_TRUE(P.SessionId.IsValid());
				EXPECT_EQ(P.SessionId->ToString(), TEXT("s-1"));
				const FVariantData* Party = P.Status.Properties.Find(TEXT("party.joininfodata.7"));
				ASSERT_NE(Party, nullptr);
				EXPECT_EQ(Party->ToString(), TEXT("v"));
				EXPECT_EQ(P.Status.Properties.FindChecked(TEXT("AppId")).ToString(), TEXT("RealApp")) << "the sender's application wins";
			}},
		{"wrong types", TEXT("{\"bIsPlaying\":\"yes\",\"bIsJoinable\":1,\"SessionId\":\"\"}"), [](const FOnlineUserPresenceKovo& P) {
			 EXPECT_TRUE(P.Status.StatusStr.IsEmpty());
			 EXPECT_FALSE(P.bIsPlaying || P.bIsJoinable);
			 EXPECT_FALSE(P.SessionId.IsValid());
		 }},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FXmppUserPresence Xmpp;
		Xmpp.Status = EXmppPresenceStatus::Away;
		Xmpp.bIsAvailable = true;
		Xmpp.AppId = TEXT("RealApp");
		Xmpp.Platform = TEXT("WINDOWS");
		Xmpp.StatusStr = Case.StatusStr;
		Xmpp.UserJid = FXmppUserJid(TEXT("u"), TEXT("d"), TEXT("V2:RealApp:WINDOWS:abc"));
		FOnlineUserPresenceKovo Built;
		Presence->BuildFromXmpp(Xmpp, Built);
		EXPECT_EQ(Built.Status.State, EOnlinePresenceState::Away);
		EXPECT_TRUE(Built.bIsOnline);
		EXPECT_EQ(Built.Status.Properties.FindChecked(TEXT("Platform")).ToString(), TEXT("windows"));
		EXPECT_EQ(Built.Status.Properties.FindChecked(TEXT("ResourceKey")).ToString(), TEXT("V2:RealApp:WINDOWS:abc"));
		Case.Check(Built);
	}

	// Writing never publishes the reserved keys.
	FOnlineUserPresenceStatus Status;
	Status.StatusStr = TEXT("Ready");
	Status.Properties.Add(TEXT("appid"), FVariantData(FString(TEXT("spoof"))));
	Status.Properties.Add(TEXT("party.x"), FVariantData(FString(TEXT("1"))));
	const FString Text = Presence->BuildStatusText(Status);
	EXPECT_TRUE(Text.StartsWith(TEXT("{\"Status\":\"Ready\",\"bIsPlaying\":false,\"bIsJoinable\":false,\"bHasVoiceSupport\":false,\"SessionId\":\"\",\"Properties\":["),
		ESearchCase::CaseSensitive)) << Utf8(Text);
	EXPECT_FALSE(Text.Contains(TEXT("spoof"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Text.Contains(TEXT("\"Name\":\"party.x\""), ESearchCase::CaseSensitive));
}

TEST_F(FPresenceKovoTest, PresenceSetByOneUserReachesAFriendWithStatusAppAndPlatform)
{
	const FString Ann = NewAccount();
	const FString Bob = NewAccount();
	ASSERT_TRUE(FXmppServerFixture::Shared().AddSharedRosterGroup(Utf8(Ann), {Utf8(Ann), Utf8(Bob)}));
	LogInUser(0, Ann, TEXT("ann-rest-token"));
	TSharedPtr<IXmppConnection> AnnConnection = Connect(0);
	TSharedPtr<IXmppConnection> BobConnection = Connect(1);
	ASSERT_TRUE(AnnConnection.IsValid() && BobConnection.IsValid());

	TArray<FString> Received;
	Presence->AddOnPresenceReceivedDelegate_Handle(FOnPresenceReceivedDelegate::CreateLambda(
		[&](const FUniqueNetId& User, const TSharedRef<FOnlineUserPresence>& Got) { Received.Add(User.ToString() + TEXT(" ") + Got->Status.StatusStr); }));

	FOnlineUserPresenceStatus Status;
	Status.StatusStr = TEXT("Looking for a squad");
	Status.State = EOnlinePresenceState::Away;
	bool bCompleted = false;
	bool bSucceeded = false;
	Presence->SetPresence(FStringNetId(Bob), Status, IOnlinePresence::FOnPresenceTaskCompleteDelegate::CreateLambda([&](const FUniqueNetId&, bool bOk) { bCompleted = true; bSucceeded = bOk; }));
	EXPECT_TRUE(bCompleted && bSucceeded);

	TSharedPtr<FOnlineUserPresence> Cached;
	ASSERT_TRUE(Pump([&] {
		return Presence->GetCachedPresence(FStringNetId(Bob), Cached) == EOnlineCachedResult::Success && Cached->Status.State == EOnlinePresenceState::Away
			&& Cached->Status.StatusStr == TEXT("Looking for a squad") && Cached->Status.Properties.Contains(TEXT("AppId"));
	}));
	EXPECT_TRUE(Cached->bIsOnline);
	EXPECT_EQ(Cached->Status.Properties.FindChecked(TEXT("AppId")).ToString(), Subsystem->GetAppId());
	EXPECT_EQ(Cached->Status.Properties.FindChecked(TEXT("Platform")).ToString(), BobConnection->Presence()->GetPresence().Platform.ToLower());
	EXPECT_TRUE(Cached->bIsPlayingThisGame);

	// The same presence again sends nothing (a sent one is announced inside the call).
	const int32 Seen = Received.Num();
	Presence->SetPresence(FStringNetId(Bob), Status);
	EXPECT_EQ(Received.Num(), Seen);

	// The friend record of Ann's friends list shows it.
	Backend.QueueReply("GET", "/qo/api/public/friends/" + Utf8(Ann), FLoopbackReply::Json(200, "[{\"accountId\":\"" + Utf8(Bob) + "\",\"status\":\"ACCEPTED\"}]"));
	bool bRead = false;
	ASSERT_TRUE(Subsystem->GetKovoFriendsService()->ReadFriendsList(0, TEXT("default"), FOnReadFriendsListComplete::CreateLambda([&](int32, bool bOk, const FString&, const FString&) { bRead = bOk; })));
	ASSERT_TRUE(Pump([&] { return bRead; }));
	TArray<TSharedRef<FOnlineFriend>> List;
	ASSERT_TRUE(Subsystem->GetKovoFriendsService()->GetFriendsList(0, FString(), List));
	ASSERT_EQ(List.Num(), 1);
	EXPECT_EQ(List[0]->GetPresence().Status.StatusStr, TEXT("Looking for a squad"));
	EXPECT_EQ(List[0]->GetPresence().Status.State, EOnlinePresenceState::Away);

	// Without a logged-in connection the status is kept, a login starts and the caller hears false.
	BobConnection->Logout();
	ASSERT_TRUE(Pump([&] { return BobConnection->GetLoginStatus() == EXmppLoginStatus::LoggedOut; }));
	bCompleted = false;
	Presence->SetPresence(FStringNetId(TEXT("nobody")), Status, IOnlinePresence::FOnPresenceTaskCompleteDelegate::CreateLambda([&](const FUniqueNetId&, bool bOk) { bCompleted = true; bSucceeded = bOk; }));
	EXPECT_TRUE(bCompleted);
	EXPECT_FALSE(bSucceeded);
	ExpectNoSecretsInLog();
}

TEST_F(FPresenceKovoTest, AStatusSetBeforeTheConnectionIsUpGoesOutWithItsState)
{
	const FString Ann = NewAccount();
	const FString Bob = NewAccount();
	ASSERT_TRUE(FXmppServerFixture::Shared().AddSharedRosterGroup(Utf8(Ann), {Utf8(Ann), Utf8(Bob)}));
	TSharedPtr<IXmppConnection> AnnConnection = Connect(0);
	ASSERT_TRUE(AnnConnection.IsValid());
	TSharedPtr<IXmppConnection> BobConnection = SubsystemConnection(Bob);
	ASSERT_TRUE(BobConnection.IsValid());

	FOnlineUserPresenceStatus Status;
	Status.StatusStr = TEXT("Busy in a match");
	Status.State = EOnlinePresenceState::DoNotDisturb;
	Presence->SetPresence(FStringNetId(Bob), Status);
	EXPECT_TRUE(Log.HasLine(TEXT("the presence is sent once connected"), ELogVerbosity::Warning));

	BobConnection->Login(Bob, Passwords[1]);
	auto BobAtAnn = [&](EXmppPresenceStatus::Type Wanted, const FString& Text)
	{
		TArray<FXmppUserPresencePtr> Roster;
		AnnConnection->Presence()->GetRosterPresence(Bob, Roster);
		return Roster.ContainsByPredicate([&](const FXmppUserPresencePtr& Record)
			{ return Record->bIsAvailable && Record->Status == Wanted && (Text.IsEmpty() || Record->StatusStr.Contains(Text)); });
	};
	EXPECT_TRUE(Pump([&] { return BobAtAnn(EXmppPresenceStatus::DoNotDisturb, TEXT("Busy in a match")); })) << "the state set before the login is the one published";
	TSharedPtr<FOnlineUserPresence> Cached;
	ASSERT_EQ(Presence->GetCachedPresence(FStringNetId(Bob), Cached), EOnlineCachedResult::Success);
	EXPECT_EQ(Cached->Status.State, EOnlinePresenceState::DoNotDisturb);

	// A later reconnect is a plain login again: Online.
	BobConnection->Logout();
	ASSERT_TRUE(Pump([&] { return BobConnection->GetLoginStatus() == EXmppLoginStatus::LoggedOut; }));
	BobConnection->Login(Bob, Passwords[1]);
	EXPECT_TRUE(Pump([&] { return BobAtAnn(EXmppPresenceStatus::Online, FString()); }));
}
