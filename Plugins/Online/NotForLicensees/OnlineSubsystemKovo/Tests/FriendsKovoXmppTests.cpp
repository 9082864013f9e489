// Friends notifications over a real XMPP server: each type sent by "xmpp-admin" changes the
// caches and fires its events; the same stanzas from anyone else change nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "IdentityKovoXmppTestFixture.h"
#include "OnlineChatKovo.h"
#include "OnlineFriendsKovo.h"
#include "XmppModule.h"
#include "XmppServerFixture.h"

using namespace IdentityKovoRestTests;

namespace
{
const FString Prefix = TEXT("com.dravikgames.friends.core.apiobjects.");

class FFriendsXmppTest : public FXmppUserTest
{
protected:
	const TCHAR* AccountPrefix() const override { return TEXT("fr"); }

	void ListenBeforeLogin() override
	{
		Friends = Subsystem->GetKovoFriendsService();
		Friends->AddOnFriendsChangeDelegate_Handle(0, FOnFriendsChangeDelegate::CreateLambda([this](int32 User) { Events.Add(FString::Printf(TEXT("FriendsChange %d"), User)); }));
		Friends->AddOnBlockListChangeDelegate_Handle(0, FOnBlockListChangeDelegate::CreateLambda([this](int32 User, const FString& List) { Events.Add(FString::Printf(TEXT("BlockListChange %d %s"), User, *List)); }));
		auto Two = [this](const TCHAR* Name)
		{ return [this, Name](const FUniqueNetId& User, const FUniqueNetId& Other) { Events.Add(FString::Printf(TEXT("%s %s"), Name, *Other.ToString())); (void)User; }; };
		Friends->AddOnInviteReceivedDelegate_Handle(FOnInviteReceivedDelegate::CreateLambda(Two(TEXT("InviteReceived"))));
		Friends->AddOnInviteAcceptedDelegate_Handle(FOnInviteAcceptedDelegate::CreateLambda(Two(TEXT("InviteAccepted"))));
		Friends->AddOnInviteRejectedDelegate_Handle(FOnInviteRejectedDelegate::CreateLambda(Two(TEXT("InviteRejected"))));
		Friends->AddOnFriendRemovedDelegate_Handle(FOnFriendRemovedDelegate::CreateLambda(Two(TEXT("FriendRemoved"))));
	}

	void TearDown() override
	{
		Friends.Reset();
		FXmppUserTest::TearDown();
	}

	TArray<FString> TakeEvents()
	{
		TArray<FString> Out = Events;
		Events.Reset();
		return Out;
	}

	TArray<FString> CachedFriends()
	{
		TArray<TSharedRef<FOnlineFriend>> List;
		TArray<FString> Out;
		Friends->GetFriendsList(0, FString(), List);
		for (const TSharedRef<FOnlineFriend>& Friend : List)
		{
			Out.Add(FString::Printf(TEXT("%s:%d"), *Friend->GetUserId()->ToString(), static_cast<int32>(Friend->GetInviteStatus())));
		}
		return Out;
	}

	TArray<FString> Blocked()
	{
		TArray<TSharedRef<FOnlineBlockedPlayer>> List;
		TArray<FString> Out;
		Friends->GetBlockedPlayers(FStringNetId(UserId), List);
		for (const TSharedRef<FOnlineBlockedPlayer>& Player : List)
		{
			Out.Add(Player->GetUserId()->ToString());
		}
		return Out;
	}

	static std::string Dump(const TArray<FString>& List) { return Utf8(FString::Join(List, TEXT(" | "))); }

	FOnlineFriendsKovoPtr Friends;
	TArray<FString> Events;
};
} // namespace

TEST_F(FFriendsXmppTest, NotificationsFromTheBackendChangeTheCachesAndOthersAreIgnored)
{
	IXmppConnectionRef Admin = AdminSender();
	IXmppConnectionRef Mallory = MallorySender();
	IXmppConnectionRef OtherAdmin = OtherAdminSender();

	struct FCase
	{
		const TCHAR* Type;
		const TCHAR* Payload;
		TArray<FString> Events;
		std::function<void()> Check;
	};
	const FCase Cases[] = {
		{TEXT("Friend"), TEXT("{\"accountId\":\"ann\",\"status\":\"PENDING\",\"direction\":\"INBOUND\"}"), {TEXT("InviteReceived ann"), TEXT("FriendsChange 0")},
			[&] { EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("ann:2")}); }},
		{TEXT("Friend"), TEXT("{\"accountId\":\"ann\",\"status\":\"ACCEPTED\",\"direction\":\"INBOUND\"}"), {TEXT("InviteAccepted ann"), TEXT("FriendsChange 0")},
			[&] { EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("ann:1")}); }},
		{TEXT("Friend"), TEXT("{\"accountId\":\"bob\",\"status\":\"PENDING\",\"direction\":\"OUTBOUND\"}"), {TEXT("FriendsChange 0")},
			[&] { EXPECT_EQ(CachedFriends(), (TArray<FString>{TEXT("ann:1"), TEXT("bob:3")})); }},
		{TEXT("FriendRemoval"), TEXT("{\"accountId\":\"bob\",\"reason\":\"REJECTED\"}"), {TEXT("InviteRejected bob"), TEXT("FriendsChange 0")},
			[&] { EXPECT_EQ(CachedFriends(), TArray<FString>{TEXT("ann:1")}); }},
		{TEXT("FriendRemoval"), TEXT("{\"accountId\":\"ANN\",\"reason\":\"DELETED\"}"), {TEXT("FriendRemoved ANN"), TEXT("FriendsChange 0")},
			[&] { EXPECT_TRUE(CachedFriends().IsEmpty()); }},
		{TEXT("BlockListEntryAdded"), TEXT("{\"accountId\":\"b1\"}"), {TEXT("BlockListChange 0 BlockedPlayers")},
			[&] { EXPECT_EQ(Blocked(), TArray<FString>{TEXT("b1")}); }},
		{TEXT("BlockListDTO"), TEXT("{\"blockedUsers\":[\"x\",\"y\",\"X\"]}"), {TEXT("BlockListChange 0 BlockedPlayers")},
			[&] { EXPECT_EQ(Blocked(), (TArray<FString>{TEXT("X"), TEXT("y")})); }},
		{TEXT("BlockListEntryRemoved"), TEXT("{\"accountId\":\"x\"}"), {TEXT("BlockListChange 0 BlockedPlayers")},
			[&] { EXPECT_EQ(Blocked(), TArray<FString>{TEXT("y")}); }},
		{TEXT("BlockListDTO"), TEXT("not json"), {},
			[&] { EXPECT_EQ(Blocked(), TArray<FString>{TEXT("y")}); }},
		{TEXT("BlockListReset"), TEXT("{}"), {TEXT("BlockListChange 0 BlockedPlayers")},
			[&] { EXPECT_TRUE(Blocked().IsEmpty()); }},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(FString(Case.Type) + TEXT(" ") + Case.Payload));
		// From anyone but the backend of the user's own domain: nothing happens.
		Send(Mallory, Prefix + Case.Type, Case.Payload);
		Send(OtherAdmin, Prefix + Case.Type, Case.Payload);
		EXPECT_TRUE(Events.IsEmpty()) << Dump(Events);
		Send(Admin, Prefix + Case.Type, Case.Payload);
		const TArray<FString> Got = TakeEvents();
		EXPECT_EQ(Got, Case.Events) << Dump(Got);
		Case.Check();
	}
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlineFriendsKovo::OnXmppMessageReceived FOnlineBlockedPlayerListUpdateKovo Error parsing payload"), ELogVerbosity::Warning));

	// A type written in another case is not the backend's.
	Send(Admin, (Prefix + TEXT("BlockListEntryAdded")).ToLower(), TEXT("{\"accountId\":\"z\"}"));
	EXPECT_TRUE(Events.IsEmpty());
	EXPECT_FALSE(Friends->IsPlayerBlocked(FStringNetId(UserId), FStringNetId(TEXT("z"))));
	ExpectNoSecretsInLog();
}

TEST_F(FFriendsXmppTest, FriendIdsThatCannotBeAnAddressAreRefusedAndTheSessionGoesOn)
{
	IXmppConnectionRef Admin = AdminSender();
	const std::string Huge(1024 * 1024, 'f');
	Backend.QueueReply("GET", "/qo/api/public/friends/" + Utf8(UserId),
		FLoopbackReply::Json(200, R"([{"accountId":"bad\u0001id","status":"ACCEPTED"},{"accountId":")" + Huge
				+ R"(","status":"ACCEPTED"},{"accountId":"has space","status":"ACCEPTED"},{"accountId":"good","status":"ACCEPTED"}])"));
	bool bRead = false;
	ASSERT_TRUE(Friends->ReadFriendsList(0, TEXT("default"), FOnReadFriendsListComplete::CreateLambda([&](int32, bool bOk, const FString&, const FString&) { bRead = bOk; })));
	ASSERT_TRUE(Pump([&] { return bRead; }));
	EXPECT_EQ(Log.CountLines(TEXT("Cannot query the presence of")), 3);
	EXPECT_TRUE(Log.HasLine(TEXT("Cannot query the presence of 'bad\\u0001id': not a user id"), ELogVerbosity::Warning));
	EXPECT_TRUE(Log.HasLine(TEXT("(1048576 characters)': not a user id"), ELogVerbosity::Warning));

	// Chat and messages to such an id are refused too.
	EXPECT_FALSE(Subsystem->GetKovoChatService()->SendPrivateChat(FStringNetId(UserId), FStringNetId(TEXT("bad\u0001id")), TEXT("hi")));
	FXmppMessage Message;
	Message.Type = TEXT("com.kovo.test.probe");
	Message.Payload = TEXT("{}");
	EXPECT_FALSE(UserConnection->Messages()->SendMessage(TEXT("bad<id"), Message));
	EXPECT_FALSE(UserConnection->Messages()->SendMessage(FString::FromUtf8(Huge), Message));

	// The session is still up: the backend's next notification arrives.
	Send(Admin, Prefix + TEXT("BlockListEntryAdded"), TEXT("{\"accountId\":\"someone\"}"));
	EXPECT_EQ(UserConnection->GetLoginStatus(), EXmppLoginStatus::LoggedIn);
	EXPECT_EQ(Blocked(), TArray<FString>{TEXT("someone")});
	EXPECT_EQ(Log.CountLines(TEXT("Stream error")), 0) << "not ended and logged in again";
}
