// The party messages' wire form: exact payloads, reading back, validity, type strings, the
// configuration built from and applied to a party, and the log redactor.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "CoreMinimal.h"
#include "OnlinePartyKovoJoinInfo.h"
#include "OnlinePartyKovoMessages.h"
#include "OnlinePartyKovoRecords.h"

namespace
{
// One row of the wire table: a message type, a factory for a record of that type with its fields
// filled, and the exact payload that record must write. Two tests read the table, one for the
// round trip and one for its payloads as mutation seeds, so a new row reaches both.
struct FWireCase
{
	EPartyMessageTypeKovo Type;
	// A factory rather than a stored record, so each use builds a fresh one. The return type is
	// the base record, and the lambdas' derived references convert to it on return.
	std::function<TSharedRef<FPartyMessageKovo>()> Make;
	// Points at a string literal, which lives as long as the program, so the row owns nothing
	// here.
	const TCHAR* Payload;
};

// Creates an otherwise unfilled record for party "P", which is why every expected payload in the
// table starts with "partyId":"P".
template <typename RecordType>
TSharedRef<RecordType> Make()
{
	return MakeShared<RecordType>(TEXT("P"));
}

// Fills the configuration fields that the join approval and the configuration update have in
// common. It is a template on the record type, so any record with these member names can use it.
// ClientData is left alone, and both expected payloads therefore end their configuration part with
// an empty "clientData".
template <typename RecordType>
void FillConfig(RecordType& Record)
{
	// 68 is 0x44 and goes out as a plain decimal number.
	Record.PresencePermissions = 68;
	Record.InvitePermissions = 1;
	Record.PartyFlags = 13;
	// A negative value shows that the sign survives writing and reading, in contrast to the
	// unsigned maximum two lines down.
	Record.NotAcceptingMembersReason = -3;
	// The largest 32-bit unsigned value. Going through a signed 32-bit integer would turn it into
	// -1, and the payload comparison would fail.
	Record.MaxMembers = 4294967295u;
	Record.Password = TEXT("pw");
	Record.AccessKey = TEXT("K");
}

// Builds the promote and kick messages, which share a target user. Requests and responses both
// come through here, and only the responses have a result field to fill.
template <typename RecordType>
TSharedRef<FPartyMessageKovo> MakeAction(bool bWithResult)
{
	TSharedRef<RecordType> Record = Make<RecordType>();
	Record->ActionTargetUserId = TEXT("T");
	// The requires expression asks at compile time whether the record type has a result field. For
	// the request types the branch is discarded, so the assignment inside it is not compiled for a
	// member they lack.
	if constexpr (requires { Record->MemberActionRequestResult; })
	{
		if (bWithResult)
		{
			Record->MemberActionRequestResult = 5;
		}
	}
	return Record;
}

// Holds one row per message type that has a record. The table is a function-local static, built on
// the first call and shared by reference afterwards, so callers must treat it as constant.
const TArray<FWireCase>& WireCases()
{
	static const TArray<FWireCase> Cases = {
		{EPartyMessageTypeKovo::Invitation,
			[] {
				TSharedRef<FPartyInvitationMessageKovo> R = Make<FPartyInvitationMessageKovo>();
				// The unsigned maximum again, here for the party type, which must come out as
				// 4294967295 and not as a negative number.
				R->PartyTypeId = 4294967295u;
				R->DisplayName = TEXT("Dee");
				R->Platform = TEXT("win");
				R->LeaderUserId = TEXT("L");
				R->LeaderDisplayName = TEXT("Lee");
				R->AccessKey = TEXT("K");
				R->AppId = TEXT("App");
				R->BuildId = TEXT("42");
				// Client data is JSON kept as text. The payload carries it as a quoted string with
				// its inner quotes escaped, not as a nested object.
				R->ClientData = TEXT("{\"a\":1}");
				return R;
			},
			TEXT("{\"partyId\":\"P\",\"partyTypeId\":4294967295,\"displayName\":\"Dee\",\"platform\":\"win\",\"leaderUserId\":\"L\",")
				TEXT("\"leaderDisplayName\":\"Lee\",\"accessKey\":\"K\",\"appId\":\"App\",\"buildId\":\"42\",\"clientData\":\"{\\\"a\\\":1}\"}")},
		{EPartyMessageTypeKovo::InvitationResponse,
			[] {
				TSharedRef<FPartyInvitationResponseMessageKovo> R = Make<FPartyInvitationResponseMessageKovo>();
				R->Response = 3;
				return R;
			},
			TEXT("{\"partyId\":\"P\",\"response\":3}")},
		{EPartyMessageTypeKovo::JoinRequest,
			[] {
				TSharedRef<FPartyJoinRequestMessageKovo> R = Make<FPartyJoinRequestMessageKovo>();
				R->DisplayName = TEXT("Dee");
				R->AccessKey = TEXT("K");
				// This message spells its keys "appid" and "buildid", while the invitation uses
				// "appId" and "buildId". The difference is part of the wire form and must not be
				// evened out. Platform is left unset to show that an empty text is still written.
				R->AppId = TEXT("App");
				R->BuildId = TEXT("42");
				return R;
			},
			TEXT("{\"partyId\":\"P\",\"displayName\":\"Dee\",\"platform\":\"\",\"accessKey\":\"K\",\"appid\":\"App\",\"buildid\":\"42\"}")},
		{EPartyMessageTypeKovo::JoinRequestApproved,
			[] {
				TSharedRef<FPartyJoinRequestApprovedMessageKovo> R = Make<FPartyJoinRequestApprovedMessageKovo>();
				FillConfig(*R);
				// The four member arrays describe the same two members by position: index 1 is
				// user "B", named "b", on "ps", with resource "r2".
				R->MemberUserIds = {TEXT("A"), TEXT("B")};
				R->MemberDisplayNames = {TEXT("a"), TEXT("b")};
				// The empty first platform must stay in the array as "". Dropping it would move
				// "ps" to index 0 and give it to the wrong member.
				R->MemberPlatforms = {TEXT(""), TEXT("ps")};
				R->MemberXmppResources = {TEXT("r1"), TEXT("r2")};
				return R;
			},
			TEXT("{\"partyId\":\"P\",\"presencePermissions\":68,\"invitePermissions\":1,\"partyFlags\":13,\"notAcceptingMembersReason\":-3,")
				TEXT("\"maxMembers\":4294967295,\"password\":\"pw\",\"accessKey\":\"K\",\"clientData\":\"\",\"memberUserIdArray\":[\"A\",\"B\"],")
				TEXT("\"memberDisplayNameArray\":[\"a\",\"b\"],\"memberPlatformArray\":[\"\",\"ps\"],\"memberXmppResourceArray\":[\"r1\",\"r2\"]}")},
		{EPartyMessageTypeKovo::JoinRequestRejected,
			[] {
				TSharedRef<FPartyJoinRequestRejectedMessageKovo> R = Make<FPartyJoinRequestRejectedMessageKovo>();
				R->RejectionType = 4;
				// Rejection type 4 is one of those that need a result parameter, as the validity
				// test shows, so without this line the record would not count as valid.
				R->ResultParam = TEXT("L");
				return R;
			},
			TEXT("{\"partyId\":\"P\",\"rejectionType\":4,\"resultParam\":\"L\"}")},
		{EPartyMessageTypeKovo::JoinAcknowledged, [] { return Make<FPartyJoinAcknowledgedMessageKovo>(); }, TEXT("{\"partyId\":\"P\"}")},
		{EPartyMessageTypeKovo::JoinAcknowledgedResponse, [] { return Make<FPartyJoinAcknowledgedResponseMessageKovo>(); },
			TEXT("{\"partyId\":\"P\"}")},
		{EPartyMessageTypeKovo::LeaveRequest, [] { return Make<FPartyLeaveRequestMessageKovo>(); }, TEXT("{\"partyId\":\"P\"}")},
		{EPartyMessageTypeKovo::LeaveRequestResponse,
			[] {
				TSharedRef<FPartyLeaveRequestResponseMessageKovo> R = Make<FPartyLeaveRequestResponseMessageKovo>();
				R->bSuccess = true;
				return R;
			},
			TEXT("{\"partyId\":\"P\",\"success\":true}")},
		{EPartyMessageTypeKovo::MemberPromoteRequest, [] { return MakeAction<FPartyMemberPromoteRequestMessageKovo>(false); },
			TEXT("{\"partyId\":\"P\",\"actionTargetUserId\":\"T\"}")},
		{EPartyMessageTypeKovo::MemberPromoteRequestResponse, [] { return MakeAction<FPartyMemberPromoteRequestResponseMessageKovo>(true); },
			TEXT("{\"partyId\":\"P\",\"actionTargetUserId\":\"T\",\"memberActionRequestResult\":5}")},
		{EPartyMessageTypeKovo::MemberKickRequest, [] { return MakeAction<FPartyMemberKickRequestMessageKovo>(false); },
			TEXT("{\"partyId\":\"P\",\"actionTargetUserId\":\"T\"}")},
		{EPartyMessageTypeKovo::MemberKickRequestResponse, [] { return MakeAction<FPartyMemberKickRequestResponseMessageKovo>(true); },
			TEXT("{\"partyId\":\"P\",\"actionTargetUserId\":\"T\",\"memberActionRequestResult\":5}")},
		{EPartyMessageTypeKovo::MemberJoined,
			[] {
				TSharedRef<FPartyMemberJoinedMessageKovo> R = Make<FPartyMemberJoinedMessageKovo>();
				R->NewMemberId = TEXT("N");
				R->NewMemberDisplayName = TEXT("Nee");
				R->NewMemberPlatform = TEXT("ps");
				R->NewMemberXmppResource = TEXT("res");
				return R;
			},
			TEXT("{\"partyId\":\"P\",\"newMemberId\":\"N\",\"newMemberDisplayName\":\"Nee\",\"newMemberPlatform\":\"ps\",\"newMemberXmppResource\":\"res\"}")},
		{EPartyMessageTypeKovo::MemberExited,
			[] {
				TSharedRef<FPartyMemberExitedMessageKovo> R = Make<FPartyMemberExitedMessageKovo>();
				R->MemberId = TEXT("M");
				R->Reason = 3;
				return R;
			},
			TEXT("{\"partyId\":\"P\",\"memberId\":\"M\",\"reason\":3}")},
		{EPartyMessageTypeKovo::MemberPromoted,
			[] {
				TSharedRef<FPartyMemberPromotedMessageKovo> R = Make<FPartyMemberPromotedMessageKovo>();
				R->PromotedMemberUserId = TEXT("L");
				return R;
			},
			TEXT("{\"partyId\":\"P\",\"promotedMemberUserId\":\"L\"}")},
		{EPartyMessageTypeKovo::UpdatePartyConfiguration,
			[] {
				TSharedRef<FPartyUpdateInfoMessageKovo> R = Make<FPartyUpdateInfoMessageKovo>();
				FillConfig(*R);
				return R;
			},
			TEXT("{\"partyId\":\"P\",\"presencePermissions\":68,\"invitePermissions\":1,\"partyFlags\":13,\"notAcceptingMembersReason\":-3,")
				TEXT("\"maxMembers\":4294967295,\"password\":\"pw\",\"accessKey\":\"K\",\"clientData\":\"\"}")},
		{EPartyMessageTypeKovo::Data,
			[] {
				TSharedRef<FPartyDataMessageKovo> R = Make<FPartyDataMessageKovo>();
				// As with the invitation's client data, the payload is text that happens to be
				// JSON, and it travels escaped inside a string.
				R->Payload = TEXT("{\"Rev\":1}");
				return R;
			},
			TEXT("{\"partyId\":\"P\",\"payload\":\"{\\\"Rev\\\":1}\"}")},
		{EPartyMessageTypeKovo::MemberData,
			[] {
				TSharedRef<FPartyMemberDataMessageKovo> R = Make<FPartyMemberDataMessageKovo>();
				R->Payload = TEXT("x");
				return R;
			},
			TEXT("{\"partyId\":\"P\",\"payload\":\"x\"}")},
	};
	return Cases;
}

// Takes the path of a received message: create an empty record for the type, then let it read the
// payload. The result of FromJson is dropped on purpose, so that callers can look at what a record
// holds, and whether it calls itself valid, after a payload it could not read.
TSharedRef<FPartyMessageKovo> Read(EPartyMessageTypeKovo Type, const FString& Payload)
{
	const TSharedPtr<FPartyMessageKovo> Record = CreatePartyMessageRecord(Type);
	// Types without a record give null here, so callers must pass only types that have one. The
	// conversion to a shared reference below also needs a non-null pointer.
	check(Record.IsValid());
	Record->FromJson(Payload);
	return Record.ToSharedRef();
}
} // namespace

// Checks both directions for each row: the filled record must write the expected text, and an
// empty record that reads this text must write it again unchanged. A field that is written but not
// read would show up in the second half.
TEST(PartyKovoMessages, EveryRecordWritesItsKeysInOrderAndReadsBack)
{
	// Pins the size of the table, so a row that is dropped, or added without thought, is noticed.
	// ASSERT stops the test at once.
	ASSERT_EQ(WireCases().Num(), 19);
	for (const FWireCase& Case : WireCases())
	{
		const TSharedRef<FPartyMessageKovo> Record = Case.Make();
		const FString& TypeString = PartyMessageTypesKovo::ToString(Case.Type);
		// Adds the type string to any failure below, since the loop runs the same expectations for
		// every row.
		SCOPED_TRACE(TCHAR_TO_UTF8(*TypeString));
		EXPECT_EQ(Record->GetMessageType(), Case.Type);
		// Compares addresses, not text: a record must return a reference to the very string the
		// type table holds, not a copy of it.
		EXPECT_EQ(&Record->GetType(), &TypeString);
		// Both sides are compared as UTF-8 so that letter case counts. FString's own == ignores
		// case and would take "appid" for "appId". The comparison also fixes key order and the
		// absence of white space.
		EXPECT_STREQ(TCHAR_TO_UTF8(*Record->ToPayload()), TCHAR_TO_UTF8(Case.Payload));
		EXPECT_TRUE(Record->IsValid());

		// A received record starts empty and must read every field back.
		const TSharedRef<FPartyMessageKovo> Received = Read(Case.Type, Case.Payload);
		// Comparing the rewritten payload covers each field in the row without naming it, so this
		// loop needs no code of its own for a new record type.
		EXPECT_STREQ(TCHAR_TO_UTF8(*Received->ToPayload()), TCHAR_TO_UTF8(Case.Payload));
	}
}

// Type strings must map back to their type by exact match. The create types have strings but no
// record class, so they can be named and recognised but not built.
TEST(PartyKovoMessages, TypeStringsMatchExactlyAndTheCreateTypesHaveNoRecord)
{
	EXPECT_STREQ(TCHAR_TO_UTF8(*PartyMessageTypesKovo::ToString(EPartyMessageTypeKovo::JoinRequestApproved)),
		"com.dravikgames.party.joinrequest.approved");
	EXPECT_STREQ(TCHAR_TO_UTF8(*PartyMessageTypesKovo::ToString(EPartyMessageTypeKovo::CreateRequestApproved)),
		"com.dravikgames.party.createrequest.approved");
	// Runs over every type below Count, the create types included. Two types sharing one string
	// would fail here, because FromString could return only one of them.
	for (int32 Index = 0; Index < static_cast<int32>(EPartyMessageTypeKovo::Count); ++Index)
	{
		const EPartyMessageTypeKovo Type = static_cast<EPartyMessageTypeKovo>(Index);
		EXPECT_EQ(PartyMessageTypesKovo::FromString(PartyMessageTypesKovo::ToString(Type)), Type);
	}
	// Count doubles as the "not recognised" result. Neither another letter case nor a trailing
	// space is forgiven.
	EXPECT_EQ(PartyMessageTypesKovo::FromString(TEXT("COM.DRAVIKGAMES.PARTY.JOINREQUEST")), EPartyMessageTypeKovo::Count);
	EXPECT_EQ(PartyMessageTypesKovo::FromString(TEXT("com.dravikgames.party.joinrequest ")), EPartyMessageTypeKovo::Count);
	EXPECT_FALSE(CreatePartyMessageRecord(EPartyMessageTypeKovo::CreateRequest).IsValid());
	EXPECT_FALSE(CreatePartyMessageRecord(EPartyMessageTypeKovo::CreateRequestApproved).IsValid());
	// Count can arrive here as the result of an unknown type string, so it must give null as well.
	EXPECT_FALSE(CreatePartyMessageRecord(EPartyMessageTypeKovo::Count).IsValid());
}

// Feeds payloads to an empty record and checks only IsValid afterwards. The rows show which fields
// a message needs: an invitation, for example, needs a non-zero type, a display name and an access
// key, but is valid without any leader details.
TEST(PartyKovoMessages, ValidityOfReceivedPayloads)
{
	struct FCase
	{
		EPartyMessageTypeKovo Type;
		const TCHAR* Payload;
		bool bValid;
	};
	// The rejection rows go in pairs. Types 1 and 4 are invalid when the result parameter is empty
	// or absent, while types 2 and 3 are valid without it. The join request row with "buildId" is
	// invalid because keys are matched with their letter case.
	const FCase Cases[] = {
		{EPartyMessageTypeKovo::Invitation, TEXT("{\"partyId\":\"P\",\"partyTypeId\":1,\"displayName\":\"D\",\"accessKey\":\"K\"}"), true},
		{EPartyMessageTypeKovo::Invitation, TEXT("{\"partyId\":\"P\",\"partyTypeId\":0,\"displayName\":\"D\",\"accessKey\":\"K\"}"), false},
		{EPartyMessageTypeKovo::Invitation, TEXT("{\"partyId\":\"P\",\"partyTypeId\":1,\"displayName\":\"\",\"accessKey\":\"K\"}"), false},
		{EPartyMessageTypeKovo::Invitation, TEXT("{\"partyId\":\"P\",\"partyTypeId\":1,\"displayName\":\"D\"}"), false},
		// A number where a text belongs, or a text where a number belongs, reads as absent.
		{EPartyMessageTypeKovo::Invitation, TEXT("{\"partyId\":\"P\",\"partyTypeId\":\"1\",\"displayName\":\"D\",\"accessKey\":\"K\"}"), false},
		{EPartyMessageTypeKovo::Invitation, TEXT("{\"partyId\":7,\"partyTypeId\":1,\"displayName\":\"D\",\"accessKey\":\"K\"}"), false},
		{EPartyMessageTypeKovo::JoinRequest, TEXT("{\"partyId\":\"P\",\"displayName\":\"D\",\"accessKey\":\"K\",\"appid\":\"A\",\"buildid\":\"1\"}"), true},
		{EPartyMessageTypeKovo::JoinRequest, TEXT("{\"partyId\":\"P\",\"displayName\":\"D\",\"accessKey\":\"K\",\"buildid\":\"1\"}"), false},
		{EPartyMessageTypeKovo::JoinRequest, TEXT("{\"partyId\":\"P\",\"displayName\":\"D\",\"accessKey\":\"K\",\"appid\":\"A\",\"buildId\":\"1\"}"), false},
		{EPartyMessageTypeKovo::JoinRequestRejected, TEXT("{\"partyId\":\"P\",\"rejectionType\":4,\"resultParam\":\"\"}"), false},
		{EPartyMessageTypeKovo::JoinRequestRejected, TEXT("{\"partyId\":\"P\",\"rejectionType\":1}"), false},
		{EPartyMessageTypeKovo::JoinRequestRejected, TEXT("{\"partyId\":\"P\",\"rejectionType\":3,\"resultParam\":\"\"}"), true},
		{EPartyMessageTypeKovo::JoinRequestRejected, TEXT("{\"partyId\":\"P\",\"rejectionType\":2}"), true},
		{EPartyMessageTypeKovo::MemberJoined, TEXT("{\"partyId\":\"P\",\"newMemberId\":\"N\"}"), false},
		{EPartyMessageTypeKovo::MemberJoined, TEXT("{\"partyId\":\"P\",\"newMemberId\":\"N\",\"newMemberDisplayName\":\"D\"}"), true},
		{EPartyMessageTypeKovo::Data, TEXT("{\"partyId\":\"P\",\"payload\":\"\"}"), false},
		{EPartyMessageTypeKovo::MemberData, TEXT("{\"partyId\":\"P\"}"), false},
		// Key order does not matter on reading, and unknown keys are ignored.
		{EPartyMessageTypeKovo::MemberData, TEXT("{\"extra\":[1,2],\"payload\":\"x\",\"partyId\":\"P\"}"), true},
		{EPartyMessageTypeKovo::JoinAcknowledged, TEXT("{}"), false},
		{EPartyMessageTypeKovo::JoinAcknowledged, TEXT("not json"), false},
		{EPartyMessageTypeKovo::LeaveRequest, TEXT("[\"P\"]"), false},
		{EPartyMessageTypeKovo::UpdatePartyConfiguration, TEXT("{\"partyId\":\"P\"}"), true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(Case.Payload));
		// Text that is not a JSON object leaves the party id empty, which is enough to make the
		// record invalid. Read ignores the parse result, so this line tests the fields alone.
		EXPECT_EQ(Read(Case.Type, Case.Payload)->IsValid(), Case.bValid);
	}
	// Read drops the return value of FromJson, so the false result for unreadable text is checked
	// directly here.
	EXPECT_FALSE(FPartyJoinAcknowledgedMessageKovo(TEXT("")).FromJson(FString(TEXT("not json"))));
}

// Follows a configuration from one party through a message into another party. The values differ
// from what a fresh receiver would be expected to hold or are set on purpose, so that each one
// seen at the end has come through the message.
TEST(PartyKovoMessages, ConfigurationFromAPartyAndAppliedToAnother)
{
	const TSharedRef<FOnlinePartyInfoKovo> Party =
		MakeShared<FOnlinePartyInfoKovo>(nullptr, MakeShared<const FOnlinePartyIdKovo>(TEXT("P")), FOnlinePartyTypeId(1));
	FPartyConfiguration& Config = *Party->Config;
	// These booleans and the room flag below are packed into one number. Removal on disconnect,
	// chat and the room are on and accepting members is off, which gives 13, that is 8 + 4 + 1.
	Config.bShouldRemoveOnDisconnection = true;
	Config.bIsAcceptingMembers = false;
	Config.bChatEnabled = true;
	// -1 travels as the unsigned 4294967295 and must be -1 again after it is applied.
	Config.MaxMembers = -1;
	Config.Password = TEXT("pw");
	Config.NotAcceptingMembersReason = 9;
	Config.InvitePermissions = EPartyInvitePermissions::Anyone;
	Config.Nickname = TEXT("nick");
	// Set so that the payload can prove its absence: the expected text still ends with an empty
	// "clientData".
	Config.ClientConfigData.SetAttribute(TEXT("mode"), FVariantData(TEXT("duo")));
	// The room flag belongs to the party and not to its configuration, yet it travels in the same
	// flags number.
	Party->bHasMucRoom = true;
	Party->AccessKey = TEXT("K");

	// Presence permissions were not set above, so the 68 in the payload comes from the default of
	// a new party.
	const FPartyUpdateInfoMessageKovo Update(*Party);
	// The sender's client data is never carried.
	EXPECT_STREQ(TCHAR_TO_UTF8(*Update.ToPayload()),
		"{\"partyId\":\"P\",\"presencePermissions\":68,\"invitePermissions\":2,\"partyFlags\":13,\"notAcceptingMembersReason\":9,"
		"\"maxMembers\":4294967295,\"password\":\"pw\",\"accessKey\":\"K\",\"clientData\":\"\"}");

	const TSharedRef<FOnlinePartyInfoKovo> Receiver =
		MakeShared<FOnlinePartyInfoKovo>(nullptr, MakeShared<const FOnlinePartyIdKovo>(TEXT("P")), FOnlinePartyTypeId(1));
	// Nickname and join request action have no key in the message. Giving the receiver values of
	// its own lets the test see that applying the message leaves them alone.
	Receiver->GetConfig().Nickname = TEXT("mine");
	Receiver->GetConfig().JoinRequestAction = EJoinRequestAction::AutoApprove;
	FPartyUpdateInfoMessageKovo Received;
	Received.FromJson(Update.ToPayload());
	FOnlinePartyData ClientData;
	ClientData.SetAttribute(TEXT("mode"), FVariantData(TEXT("trio")));
	// Since the sender leaves client data out, the test writes some into the received message
	// itself. This exercises the applying side, and "trio" instead of "duo" shows that the value
	// came from the message.
	ClientData.ToJsonFull(Received.ClientData);
	ApplyPartyConfigMessage(*Receiver, Received);

	const FPartyConfiguration& Applied = *Receiver->Config;
	EXPECT_EQ(static_cast<uint8>(Applied.PresencePermissions), 0x44);
	EXPECT_EQ(Applied.InvitePermissions, EPartyInvitePermissions::Anyone);
	EXPECT_TRUE(Applied.bShouldRemoveOnDisconnection);
	EXPECT_FALSE(Applied.bIsAcceptingMembers);
	EXPECT_TRUE(Applied.bChatEnabled);
	EXPECT_EQ(Applied.NotAcceptingMembersReason, 9);
	EXPECT_EQ(Applied.MaxMembers, -1);
	EXPECT_STREQ(TCHAR_TO_UTF8(*Applied.Password), "pw");
	FVariantData Mode;
	ASSERT_TRUE(Applied.ClientConfigData.GetAttribute(TEXT("mode"), Mode));
	EXPECT_STREQ(TCHAR_TO_UTF8(*Mode.ToString()), "trio");
	EXPECT_STREQ(TCHAR_TO_UTF8(*Receiver->AccessKey), "K");
	EXPECT_TRUE(Receiver->bHasMucRoom);
	// Never received: each member keeps its own.
	EXPECT_STREQ(TCHAR_TO_UTF8(*Applied.Nickname), "mine");
	EXPECT_EQ(Applied.JoinRequestAction, EJoinRequestAction::AutoApprove);

	// Bit 8 also clears the room flag.
	Received.PartyFlags = FPartyConfigMessageKovo::AcceptingMembers;
	ApplyPartyConfigMessage(*Receiver, Received);
	EXPECT_FALSE(Receiver->bHasMucRoom);
	EXPECT_TRUE(Receiver->Config->bIsAcceptingMembers);
	EXPECT_FALSE(Receiver->Config->bChatEnabled);
}

// The expected texts show that the redactor parses the payload and writes it anew: an escaped key
// comes out decoded, and a secret object becomes a plain string. Text that is no JSON object is
// replaced by its length alone, such as 21 characters for the object without its closing brace.
TEST(PartyKovoMessages, RedactorHidesSecretsInEveryForm)
{
	struct FCase
	{
		const TCHAR* Payload;
		const TCHAR* Logged;
	};
	const FCase Cases[] = {
		{TEXT("{\"partyId\":\"P\",\"maxMembers\":4294967295,\"password\":\"pw\",\"accessKey\":\"K\",\"clientData\":\"\"}"),
			TEXT("{\"partyId\":\"P\",\"maxMembers\":4294967295,\"password\":\"[REDACTED]\",\"accessKey\":\"[REDACTED]\",\"clientData\":\"\"}")},
		// Escapes inside the value.
		{TEXT("{\"accessKey\":\"se\\\"cr\\u0065t\"}"), TEXT("{\"accessKey\":\"[REDACTED]\"}")},
		// An escaped key name, another letter case, a value of another JSON kind.
		{TEXT("{\"\\u0061ccessKey\":\"secret\",\"PASSWORD\":\"secret\"}"), TEXT("{\"accessKey\":\"[REDACTED]\",\"PASSWORD\":\"[REDACTED]\"}")},
		{TEXT("{\"password\":{\"x\":\"secret\"}}"), TEXT("{\"password\":\"[REDACTED]\"}")},
		// Join information carries its key as "key".
		{TEXT("{\"partyId\":\"P\",\"key\":\"secret\",\"appId\":\"A\"}"), TEXT("{\"partyId\":\"P\",\"key\":\"[REDACTED]\",\"appId\":\"A\"}")},
		{TEXT("{\"partyId\":\"P\"}"), TEXT("{\"partyId\":\"P\"}")},
		// Not an object: nothing of it is shown.
		{TEXT("{\"accessKey\":\"secret\""), TEXT("<21 chars, not JSON>")},
		{TEXT("[\"secret\"]"), TEXT("<10 chars, not JSON>")},
		{TEXT(""), TEXT("<0 chars, not JSON>")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(TCHAR_TO_UTF8(Case.Payload));
		const FString Logged = RedactPartyPayloadForLog(Case.Payload);
		EXPECT_STREQ(TCHAR_TO_UTF8(*Logged), TCHAR_TO_UTF8(Case.Logged));
		// A second check that does not depend on the expected text of the row: the word must not
		// appear in any letter case, also for the inputs that could not be parsed.
		EXPECT_FALSE(Logged.Contains(TEXT("secret"), ESearchCase::IgnoreCase));
	}
	// A repeated key keeps neither of its values.
	const FString Repeated = RedactPartyPayloadForLog(TEXT("{\"accessKey\":\"first\",\"accessKey\":\"second\"}"));
	EXPECT_FALSE(Repeated.Contains(TEXT("first")));
	EXPECT_FALSE(Repeated.Contains(TEXT("second")));
}

// Mutated payloads for every reader: none may crash or read past its input.
TEST(PartyKovoMessages, ReadersSurviveMutatedPayloads)
{
	// The fixed seed makes every run produce the same sequence of payloads, so a failure can be
	// repeated.
	std::mt19937 Random(19);
	// Characters that matter to a JSON reader: brackets, quotes, the backslash and "u" of an
	// escape, parts of numbers, a control character and one outside ASCII.
	const TCHAR Alphabet[] = TEXT("{}[]\":,\\u0019aZ-+.eE0 \x7f\xe9");
	TArray<FString> Seeds;
	for (const FWireCase& Case : WireCases())
	{
		Seeds.Add(Case.Payload);
	}
	// The table has no join information, so one such payload is added as a seed for the readers at
	// the end of the loop.
	Seeds.Add(TEXT("{\"sourceId\":\"S\",\"partyId\":\"P\",\"partyTypeId\":7,\"leaderId\":\"L\",\"key\":\"K\",\"partyFlags\":3}"));

	for (int32 Round = 0; Round < 400; ++Round)
	{
		FString Text = Seeds[static_cast<int32>(Random() % Seeds.Num())];
		const int32 Edits = 1 + static_cast<int32>(Random() % 4);
		// Between one and four edits are made. The loop stops once the text is empty, because the
		// position below is a remainder by its length and a remainder by zero is undefined.
		for (int32 Edit = 0; Edit < Edits && !Text.IsEmpty(); ++Edit)
		{
			const int32 At = static_cast<int32>(Random() % Text.Len());
			// The array size includes the terminating zero, and the - 1 keeps it from being
			// picked.
			const TCHAR Char = Alphabet[Random() % (sizeof(Alphabet) / sizeof(TCHAR) - 1)];
			// Replaces one character, deletes one, or cuts the text off at that position. A cut at
			// position 0 leaves an empty text, which is an input worth reading too.
			switch (Random() % 3)
			{
			case 0: Text = Text.Left(At) + FString::Chr(Char) + Text.Mid(At + 1); break;
			case 1: Text = Text.Left(At) + Text.Mid(At + 1); break;
			default: Text = Text.Left(At); break;
			}
		}
		// Each text goes to every record type, not just the one it was written for. The loop ends
		// before CreateRequest because Read needs a type that has a record, so types with records
		// must stay ahead of it in the enumeration.
		for (int32 Type = 0; Type < static_cast<int32>(EPartyMessageTypeKovo::CreateRequest); ++Type)
		{
			const TSharedRef<FPartyMessageKovo> Record = Read(static_cast<EPartyMessageTypeKovo>(Type), Text);
			// Results are ignored here and below, since a mutated payload may still be valid.
			// Calling the methods is the test: they must cope with half-filled records.
			Record->IsValid();
			Record->ToPayload();
		}
		FOnlinePartyJoinInfoKovo JoinInfo;
		JoinInfo.FromJson(Text);
		JoinInfo.IsValid();
		// The result is dereferenced without a check, so this function must return an object even
		// for text that is no token.
		CreateJoinInfoFromToken(Text)->IsValid();
		RedactPartyPayloadForLog(Text);
	}
}
