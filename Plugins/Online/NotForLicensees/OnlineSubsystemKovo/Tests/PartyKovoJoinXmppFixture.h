// Players creating, joining and inviting on the real XMPP server: the party fixture's peers with
// display names, their party events recorded in order, and the helpers the join and invitation
// tests share.
#pragma once

#include <functional>

#include "CoreMinimal.h"
#include "PartyKovoXmppTestFixture.h"

namespace KovoPartyJoinTests
{
using namespace KovoPartyXmppTests;

/** The application the fixture's subsystems speak for. */
inline const TCHAR* const PartyAppId = TEXT("PartyTestApp");

// The shared base of the join tests. AddPlayer hooks up a recorder before the peer connects, so a
// test starts an action, pumps until an event text or a probe shows the outcome, and then compares
// what each peer believes about the party. Static helpers read a peer's party record; the others
// need the fixture's own lists.
class FPartyJoinXmppTest : public FPartyXmppFixture
{
protected:
	void SetUp() override
	{
		// The base set-up runs first; the two categories are then opened fully, so lines the tests
		// look up are recorded and the search for secrets covers the most detailed output too.
		FPartyXmppFixture::SetUp();
		Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::VeryVerbose);
		Log.SetCategoryVerbosity(FName(TEXT("LogXmpp")), ELogVerbosity::VeryVerbose);
	}

	/** A peer named Name whose party events are recorded ("joined P", "memberjoined P M", ...). */
	FPartyPeer& AddPlayer(const TCHAR* Name, bool bConnect = true)
	{
		// The peer is added unconnected and connected only after RecordEvents, so nothing that
		// arrives on connecting goes unrecorded. With bConnect false the test must call
		// ConnectPeer itself, for example after setting up a roster.
		FPartyPeer& Peer = AddPeer(Name, false);
		RecordEvents(Peer);
		if (bConnect)
		{
			ConnectPeer(Peer);
		}
		return Peer;
	}

	// The reference is to the shared array, not to the map's slot, so it stays valid when another
	// player is added. A peer without a recorder gets an empty list.
	TArray<FString>& EventsOf(const FPartyPeer& Peer) { return *Events.FindOrAdd(Peer.Id, MakeShared<TArray<FString>>()); }
	bool HasEvent(const FPartyPeer& Peer, const FString& Event) { return EventsOf(Peer).Contains(Event); }
	// The prefix match is case-sensitive and anchored at the start, so "joined " does not count
	// "memberjoined" entries. HasEvent instead needs the whole text and uses FString's own
	// comparison, which ignores case.
	int32 CountEvents(const FPartyPeer& Peer, const FString& Prefix)
	{
		return EventsOf(Peer).FilterByPredicate([&Prefix](const FString& Event) { return Event.StartsWith(Prefix, ESearchCase::CaseSensitive); }).Num();
	}
	/** Stops the peer's game from listening to join requests. */
	void StopListeningToJoinRequests(const FPartyPeer& Peer) { Peer.Party->ClearOnPartyJoinRequestReceivedDelegate_Handle(JoinRequestHandles.FindChecked(Peer.Id)); }

	/** The sanitiser the peer's party system is given from now on; its answers wait for AnswerAll. */
	static KovoSanitizerTests::FTestMessageSanitizer& GiveSanitizer(const FPartyPeer& Peer, const FString& ExcludedAuthType = TEXT("otherplatform"))
	{
		// The subsystem holds the sanitiser and the returned reference does not keep it alive, so
		// giving the same peer a second one may leave the first reference dangling.
		KovoSanitizerTests::FSanitizingSubsystemKovo& Subsystem = Sanitizing(Peer);
		Subsystem.Sanitizer = MakeShared<KovoSanitizerTests::FTestMessageSanitizer, ESPMode::ThreadSafe>();
		Subsystem.ExcludedAuthType = ExcludedAuthType;
		return *Subsystem.Sanitizer;
	}

	bool SendRaw(FRawUser& From, const FPartyPeer& To, EPartyMessageTypeKovo Type, const FString& Payload)
	{
		return RawSend(From, To, PartyMessageTypesKovo::ToString(Type), Payload);
	}
	// Counts everything received so far, not just what is new. A test therefore takes the count
	// before it sends and waits for it to grow, or keeps a running total.
	static int32 CountOf(const FRawUser& Raw, EPartyMessageTypeKovo Type)
	{
		return Raw.Received.FilterByPredicate([Type](const FXmppMessage& Message) { return Message.Type == PartyMessageTypesKovo::ToString(Type); }).Num();
	}
	/** The payload of the last message of that type read into Out; false when none came. */
	template <typename RecordType>
	static bool LastOf(const FRawUser& Raw, EPartyMessageTypeKovo Type, RecordType& Out)
	{
		// Searches from the newest message backwards and stops at the first of that type. If that
		// one cannot be parsed the answer is false; an older, readable one is not tried.
		for (int32 Index = Raw.Received.Num() - 1; Index >= 0; --Index)
		{
			if (Raw.Received[Index].Type == PartyMessageTypesKovo::ToString(Type))
			{
				return Out.FromJson(Raw.Received[Index].Payload);
			}
		}
		return false;
	}

	/** Creates a party led by Peer; its id text, empty on failure. Its key and password join the secrets. */
	FString CreateParty(FPartyPeer& Peer, const FPartyConfiguration& Config, uint32 TypeId = 0x11111111)
	{
		FString PartyId;
		int32 Result = 0;
		EXPECT_TRUE(Peer.Party->CreateParty(Peer.UserId(), FOnlinePartyTypeId(TypeId), Config,
			FOnCreatePartyComplete::CreateLambda([&](const FUniqueNetId&, const TSharedPtr<const FOnlinePartyId>& Id, int32 InResult) {
				Result = InResult;
				PartyId = Id.IsValid() ? Id->ToString() : FString();
			})));
		// Read without pumping: the completion has to run inside CreateParty, and the lambda
		// writes to locals that are gone after this method returns. Result starts at 0, so a
		// completion that never ran fails here as well.
		EXPECT_EQ(Result, 1);
		if (const TSharedPtr<FOnlinePartyInfoKovo> Party = Peer.Party->FindParty(PartyId))
		{
			// Registered as soon as the party exists, so that ExpectNoSecretsInLog knows the key
			// in each test that creates a party this way. A party without a password adds the key
			// alone.
			Secrets.AddUnique(Party->AccessKey);
			if (!Party->Config->Password.IsEmpty())
			{
				Secrets.AddUnique(Party->Config->Password);
			}
		}
		return PartyId;
	}

	// MaxMembers counts the leader: the default 4 leaves room for three more, and with 2 a leader
	// and one member already fill the party.
	static FPartyConfiguration OpenConfig(EJoinRequestAction::Type Action = EJoinRequestAction::AutoApprove, int32 MaxMembers = 4)
	{
		FPartyConfiguration Config;
		Config.JoinRequestAction = Action;
		Config.bIsAcceptingMembers = true;
		Config.MaxMembers = MaxMembers;
		Config.InvitePermissions = EPartyInvitePermissions::Anyone;
		return Config;
	}

	/** The join information of a party Owner belongs to, as its presence carries it. */
	static TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfoOf(const FPartyPeer& Owner, const FString& PartyId)
	{
		// Goes through the JSON text instead of copying fields, so a joiner gets just what the
		// leader would publish. The peers need not be on each other's roster for this.
		const TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo = MakeShared<FOnlinePartyJoinInfoKovo>();
		JoinInfo->FromJson(Owner.Party->GetJoinInfoJson(Owner.UserId(), FOnlinePartyIdKovo(PartyId)));
		return JoinInfo;
	}

	/** What a join's completion said. */
	struct FJoinProbe
	{
		// Needed beside Result because 0 is also a genuine outcome: an unusable approval completes
		// with 0. Success is 1 and the known refusals are negative.
		bool bDone = false;
		int32 Result = 0;
		int32 Reason = 0;
		FString PartyId;
	};
	// The probe is captured by reference and must outlive the completion, so a test keeps it in
	// scope until bDone is set.
	static FOnJoinPartyComplete JoinDelegate(FJoinProbe& Probe)
	{
		return FOnJoinPartyComplete::CreateLambda([&Probe](const FUniqueNetId&, const FOnlinePartyId& PartyId, int32 Result, int32 Reason) {
			Probe.bDone = true;
			Probe.Result = Result;
			Probe.Reason = Reason;
			Probe.PartyId = PartyId.ToString();
		});
	}

	// A party the peer does not know reads as NotConnected, the same as a known party whose room
	// is not joined yet.
	static EPartyMucStateKovo RoomState(const FPartyPeer& Peer, const FString& PartyId)
	{
		const TSharedPtr<FOnlinePartyInfoKovo> Party = Peer.Party->FindParty(PartyId);
		return Party.IsValid() ? Party->MucState : EPartyMucStateKovo::NotConnected;
	}
	static FString LeaderAt(const FPartyPeer& Peer, const FString& PartyId)
	{
		const TSharedPtr<FOnlinePartyInfoKovo> Party = Peer.Party->FindParty(PartyId);
		return Party.IsValid() && Party->LeaderId.IsValid() ? Party->LeaderId->ToString() : FString();
	}
	// Passing true to FindMember also finds members that are not settled yet, such as one still
	// Pending. Unknown means that the party or the member is missing from this peer's records.
	static EPartyMemberStateKovo MemberState(const FPartyPeer& Peer, const FString& PartyId, const FPartyPeer& Member)
	{
		const TSharedPtr<FOnlinePartyInfoKovo> Party = Peer.Party->FindParty(PartyId);
		const TSharedPtr<FOnlinePartyMemberKovo> Found = Party.IsValid() ? Party->FindMember(Member.Id, true) : nullptr;
		return Found.IsValid() ? Found->State : EPartyMemberStateKovo::Unknown;
	}

	/** Ann leads a party, its chat on, that Bob and Cat joined, all three in its room. */
	FString FormPartyInItsRoom(FPartyPeer& Ann, FPartyPeer& Bob, FPartyPeer& Cat, bool bRemoveOnDisconnect)
	{
		FPartyConfiguration Config = OpenConfig();
		Config.bChatEnabled = true;
		Config.bShouldRemoveOnDisconnection = bRemoveOnDisconnect;
		const FString PartyId = CreateParty(Ann, Config);
		// One after the other, each settled in the room before the next asks.
		FJoinProbe BobJoin;
		EXPECT_TRUE(Bob.Party->JoinParty(Bob.UserId(), *JoinInfoOf(Ann, PartyId), JoinDelegate(BobJoin)));
		// Bob's completion alone is not enough: both he and Ann must be in the room before Cat
		// asks.
		EXPECT_TRUE(Pump([&] {
			return BobJoin.bDone && RoomState(Ann, PartyId) == EPartyMucStateKovo::Connected && RoomState(Bob, PartyId) == EPartyMucStateKovo::Connected;
		}));
		FJoinProbe CatJoin;
		EXPECT_TRUE(Cat.Party->JoinParty(Cat.UserId(), *JoinInfoOf(Ann, PartyId), JoinDelegate(CatJoin)));
		// Cat's completion says nothing about what the others have heard, so the wait also covers
		// Ann and Bob each listing three members.
		EXPECT_TRUE(Pump([&] {
			return CatJoin.bDone && RoomState(Cat, PartyId) == EPartyMucStateKovo::Connected && MemberIds(Ann, PartyId).Num() == 3 &&
				MemberIds(Bob, PartyId).Num() == 3;
		}));
		return PartyId;
	}

	/** The settled members the peer lists for the party, sorted. */
	static TArray<FString> MemberIds(const FPartyPeer& Peer, const FString& PartyId)
	{
		TArray<TSharedRef<FOnlinePartyMember>> Members;
		Peer.Party->GetPartyMembers(Peer.UserId(), FOnlinePartyIdKovo(PartyId), Members);
		TArray<FString> Ids;
		for (const TSharedRef<FOnlinePartyMember>& Member : Members)
		{
			Ids.Add(Member->GetUserId()->ToString());
		}
		// Sorted so that lists taken from different peers can be compared directly, whatever order
		// each peer holds its members in.
		Ids.Sort();
		return Ids;
	}

private:
	// Each lambda holds its own shared reference to the list, so the list lasts as long as a
	// delegate may still write to it. Enum values are recorded as plain numbers, which is why
	// tests look for texts ending in 2 or 3.
	void RecordEvents(const FPartyPeer& Peer)
	{
		FOnlinePartySystemKovo& System = *Peer.Party;
		const TSharedRef<TArray<FString>> List = MakeShared<TArray<FString>>();
		Events.Add(Peer.Id, List);
		System.AddOnPartyJoinedDelegate_Handle(FOnPartyJoinedDelegate::CreateLambda([List](const FUniqueNetId&, const FOnlinePartyId& PartyId)
			{ List->Add(TEXT("joined ") + PartyId.ToString()); }));
		System.AddOnPartyMemberJoinedDelegate_Handle(FOnPartyMemberJoinedDelegate::CreateLambda([List](const FUniqueNetId&, const FOnlinePartyId& PartyId, const FUniqueNetId& MemberId)
			{ List->Add(FString::Printf(TEXT("memberjoined %s %s"), *PartyId.ToString(), *MemberId.ToString())); }));
		System.AddOnPartyMemberChangedDelegate_Handle(FOnPartyMemberChangedDelegate::CreateLambda(
			[List](const FUniqueNetId&, const FOnlinePartyId& PartyId, const FUniqueNetId& MemberId, EMemberChangedReason::Type Reason)
			{ List->Add(FString::Printf(TEXT("memberchanged %s %s %d"), *PartyId.ToString(), *MemberId.ToString(), static_cast<int32>(Reason))); }));
		System.AddOnPartyInvitesChangedDelegate_Handle(FOnPartyInvitesChangedDelegate::CreateLambda([List](const FUniqueNetId&)
			{ List->Add(TEXT("invitationschanged")); }));
		System.AddOnPartyInviteReceivedDelegate_Handle(FOnPartyInviteReceivedDelegate::CreateLambda([List](const FUniqueNetId&, const FOnlinePartyId& PartyId, const FUniqueNetId& SenderId)
			{ List->Add(FString::Printf(TEXT("invitereceived %s %s"), *PartyId.ToString(), *SenderId.ToString())); }));
		System.AddOnPartyInviteResponseReceivedDelegate_Handle(FOnPartyInviteResponseReceivedDelegate::CreateLambda(
			[List](const FUniqueNetId&, const FOnlinePartyId& PartyId, const FUniqueNetId& SenderId, EInvitationResponse::Type Response)
			{ List->Add(FString::Printf(TEXT("inviteresponse %s %s %d"), *PartyId.ToString(), *SenderId.ToString(), static_cast<int32>(Response))); }));
		JoinRequestHandles.Add(Peer.Id, System.AddOnPartyJoinRequestReceivedDelegate_Handle(FOnPartyJoinRequestReceivedDelegate::CreateLambda(
			[List](const FUniqueNetId&, const FOnlinePartyId& PartyId, const FUniqueNetId& SenderId)
			{ List->Add(FString::Printf(TEXT("joinrequest %s %s"), *PartyId.ToString(), *SenderId.ToString())); })));
	}

	TMap<FString, TSharedRef<TArray<FString>>> Events;
	// Only this handle is kept, because join requests are the one event a test stops listening to.
	// StopListeningToJoinRequests uses FindChecked, so the peer must have come from AddPlayer.
	TMap<FString, FDelegateHandle> JoinRequestHandles;
};
} // namespace KovoPartyJoinTests
