// Display names coming back from the sanitiser: applied to the members they were asked for,
// and the members announced once their names are in.
#include "PartyKovoTestFixture.h"

using namespace KovoPartyTests;

namespace
{
class FPartySanitizedNamesTest : public FPartyKovoFixture
{
protected:
	void SetUp() override
	{
		FPartyKovoFixture::SetUp();
		Log.SetCategoryVerbosity(LogOnlineParty, ELogVerbosity::VeryVerbose);
		Party = AddParty(TEXT("P1"), 1, TEXT("lead"));
		AddMember(*Party, TEXT("me"), EPartyMemberStateKovo::Active, false, TEXT("Me"));
		Lead = AddMember(*Party, TEXT("lead"), EPartyMemberStateKovo::Active, true, TEXT("Lea"));
		Other = AddMember(*Party, TEXT("other"), EPartyMemberStateKovo::Active, true, TEXT("Otto"));
		Other->bHasData = true;
		Presence->CacheOwnPresence(TEXT("me"));
		System->AddOnPartyMemberJoinedDelegate_Handle(FOnPartyMemberJoinedDelegate::CreateLambda(
			[this](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& Member) { Events.Add(TEXT("joined ") + Member.ToString()); }));
		System->AddOnPartyMemberDataReceivedDelegate_Handle(FOnPartyMemberDataReceivedDelegate::CreateLambda(
			[this](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& Member, const FOnlinePartyData&) { Events.Add(TEXT("data ") + Member.ToString()); }));
		System->AddOnPartyMemberChangedDelegate_Handle(FOnPartyMemberChangedDelegate::CreateLambda(
			[this](const FUniqueNetId&, const FOnlinePartyId&, const FUniqueNetId& Member, EMemberChangedReason::Type Reason)
			{ Events.Add(FString::Printf(TEXT("changed %s %d"), *Member.ToString(), static_cast<int32>(Reason))); }));
	}

	void Answer(bool bSuccess, const TArray<FString>& Names)
	{
		FOnlinePartySystemKovoTestAccess::Sanitized(*System, bSuccess, Names, MakeShared<const FUniqueNetIdString>(TEXT("me")), Party.ToSharedRef(),
			{Lead.ToSharedRef(), Other.ToSharedRef()});
	}

	TSharedPtr<FOnlinePartyInfoKovo> Party;
	TSharedPtr<FOnlinePartyMemberKovo> Lead;
	TSharedPtr<FOnlinePartyMemberKovo> Other;
	TArray<FString> Events;
};
} // namespace

TEST_F(FPartySanitizedNamesTest, NamesAreAppliedInOrderAndTheMembersAnnounced)
{
	Answer(true, {TEXT("L*a"), TEXT("O**o")});
	EXPECT_EQ(Lead->SanitizedDisplayName, TEXT("L*a"));
	EXPECT_EQ(Other->SanitizedDisplayName, TEXT("O**o"));
	EXPECT_FALSE(Lead->bSanitizingName || Other->bSanitizingName);
	EXPECT_EQ(Events, (TArray<FString>{TEXT("joined lead"), TEXT("changed lead 2"), TEXT("joined other"), TEXT("data other")}));
	EXPECT_EQ(Presence->SetCalls, TArray<FString>{TEXT("me")});
	EXPECT_TRUE(System->GetPartyMember(Id(TEXT("me")), *Party->PartyId, Id(TEXT("other"))).IsValid());
}

TEST_F(FPartySanitizedNamesTest, AFailedOrShortAnswerLeavesTheRawNamesAndEveryMemberFindable)
{
	struct FCase
	{
		bool bSuccess;
		TArray<FString> Names;
		const TCHAR* LeadName;
		int32 Warnings;
	};
	const FCase Cases[] = {
		{false, {}, TEXT("Lea"), 2},
		{true, {TEXT("L*a")}, TEXT("L*a"), 1},
	};
	for (const FCase& Case : Cases)
	{
		Lead->bSanitizingName = Other->bSanitizingName = true;
		Log.Clear();
		Answer(Case.bSuccess, Case.Names);
		EXPECT_EQ(Lead->SanitizedDisplayName, Case.LeadName);
		EXPECT_EQ(Other->SanitizedDisplayName, TEXT("Otto"));
		EXPECT_EQ(Log.CountLines(TEXT("FOnlinePartySystemKovo::HandleSanitizedPartyMemberArray failed to sanitize name '"), ELogVerbosity::Warning), Case.Warnings);
		EXPECT_TRUE(Log.HasLine(TEXT("FOnlinePartySystemKovo::HandleSanitizedPartyMemberArray failed to sanitize name 'Otto'."), ELogVerbosity::Warning));
		EXPECT_TRUE(Party->FindMember(TEXT("lead"), false).IsValid());
		EXPECT_TRUE(Party->FindMember(TEXT("other"), false).IsValid());
	}
}

TEST_F(FPartySanitizedNamesTest, NoEventsWhileSuppressedForReplacedMembersOrForAPartyLeft)
{
	// While a handler is at work the names go in and nothing is announced.
	FOnlinePartySystemKovoTestAccess::SanitizingInProgress(*System) = true;
	Answer(true, {TEXT("A"), TEXT("B")});
	FOnlinePartySystemKovoTestAccess::SanitizingInProgress(*System) = false;
	EXPECT_EQ(Lead->SanitizedDisplayName, TEXT("A"));
	EXPECT_TRUE(Events.IsEmpty());

	// A member who left and came back while its name was away is another record: skipped.
	Lead->bSanitizingName = Other->bSanitizingName = true;
	AddMember(*Party, TEXT("other"), EPartyMemberStateKovo::Active, false, TEXT("Otto again"));
	Answer(true, {TEXT("C"), TEXT("D")});
	EXPECT_EQ(Events, (TArray<FString>{TEXT("joined lead"), TEXT("changed lead 2")}));

	// The user left the party (here, a new record under the same id): nothing changes.
	Events.Empty();
	const TSharedPtr<FOnlinePartyInfoKovo> Old = Party;
	Lead->bSanitizingName = true;
	TSharedRef<FOnlinePartyInfoKovo> Replacement = AddParty(TEXT("P1"), 1, TEXT("lead"));
	AddMember(*Replacement, TEXT("me"));
	Answer(true, {TEXT("E"), TEXT("F")});
	EXPECT_TRUE(Lead->bSanitizingName);
	EXPECT_TRUE(Events.IsEmpty());
	EXPECT_TRUE(Log.HasLine(TEXT("FOnlinePartySystemKovo::HandleSanitizedPartyMemberArray completed for party we are no longer in 'P1'."), ELogVerbosity::Log));
}
