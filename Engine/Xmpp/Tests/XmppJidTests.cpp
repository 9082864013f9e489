/*
 * Checks how a user address is split into id, domain and resource, joined again and compared, with
 * no server involved. Splitting and GetFullPath must undo each other: text that is accepted comes
 * back unchanged, and ambiguous text gives an invalid address with an empty path. MakeResource and
 * ParseResource are held to the same form of resource. Case-sensitive comparisons are spelled out
 * because FString's == ignores case.
 */
#include <gtest/gtest.h>

#include "XmppConnection.h"

namespace
{
struct FJidCase
{
	const char* Text;
	const char* Id;
	const char* Domain;
	const char* Resource;
};

TEST(XmppUserJid, FromFullJidSplitsAtTheFirstAtAndSlash)
{
	const FJidCase Cases[] = {
		{"user@kovo.test/V2:App:Win:1", "user", "kovo.test", "V2:App:Win:1"},
		{"user@kovo.test", "user", "kovo.test", ""},
		{"kovo.test", "", "kovo.test", ""},
		{"muc.kovo.test/Room", "", "muc.kovo.test", "Room"},
		// The resource is everything after the first '/', '@' and '/' included.
		{"room@muc.kovo.test/Ann:1234:V2:App:Win:x/y@z", "room", "muc.kovo.test", "Ann:1234:V2:App:Win:x/y@z"},
	};
	for (const FJidCase& Case : Cases)
	{
		const FXmppUserJid Jid = FXmppUserJid::FromFullJid(FString(Case.Text));
		EXPECT_EQ(Jid.Id, FString(Case.Id)) << Case.Text;
		EXPECT_EQ(Jid.Domain, FString(Case.Domain)) << Case.Text;
		EXPECT_TRUE(Jid.Resource.Equals(FString(Case.Resource), ESearchCase::CaseSensitive)) << Case.Text;
		EXPECT_TRUE(Jid.GetFullPath().Equals(FString(Case.Text), ESearchCase::CaseSensitive)) << Case.Text;
	}
}

TEST(XmppUserJid, AddressesThatWouldReadBackAsAnotherAreRefused)
{
	// Each has an empty id before '@', an empty domain, or a second '@' ahead of any '/'.
	// "@kovo.test", for one, would be written back as "kovo.test", a different address.
	for (const char* Text : {"@a@b", "@kovo.test", "@kovo.test/Res", "user@", "user@/Res", "a@b@c", "a@b@c/Res"})
	{
		const FXmppUserJid Jid = FXmppUserJid::FromFullJid(FString(Text));
		EXPECT_FALSE(Jid.IsValid()) << Text;
		EXPECT_TRUE(Jid.GetFullPath().IsEmpty()) << Text;
	}
}

TEST(XmppUserJid, EqualityIgnoresCaseOfIdAndDomainButNotOfTheResource)
{
	const FXmppUserJid Jid(TEXT("User"), TEXT("Kovo.Test"), TEXT("Res"));
	EXPECT_TRUE(Jid == FXmppUserJid(TEXT("user"), TEXT("kovo.test"), TEXT("Res")));
	EXPECT_FALSE(Jid == FXmppUserJid(TEXT("user"), TEXT("kovo.test"), TEXT("res")));
	// A bare domain is not a valid user, yet the first test shows that it still splits and keeps
	// its path.
	EXPECT_FALSE(FXmppUserJid(TEXT(""), TEXT("kovo.test")).IsValid());
	EXPECT_TRUE(Jid.IsValid());
}

TEST(XmppUserJid, ResourceFormCarriesAppIdAndPlatform)
{
	const FString Resource = FXmppUserJid::MakeResource(TEXT("VostrelDevLatest"), TEXT("Windows"), TEXT("0123abcd"));
	EXPECT_TRUE(Resource.Equals(TEXT("V2:VostrelDevLatest:Windows:0123abcd"), ESearchCase::CaseSensitive));

	FString AppId, Platform;
	ASSERT_TRUE(FXmppUserJid::ParseResource(Resource, AppId, Platform));
	EXPECT_TRUE(AppId.Equals(TEXT("VostrelDevLatest"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Platform.Equals(TEXT("Windows"), ESearchCase::CaseSensitive));
}

TEST(XmppUserJid, ParseResourceTakesOnlyTheModulesForm)
{
	struct FCase
	{
		const TCHAR* Resource;
		bool bParsed;
		const TCHAR* AppId;
		const TCHAR* Platform;
	};
	// Three colons are required: "V2:App:Win:" parses with nothing after the last, "V2:App:Win"
	// does not. The prefix is case-sensitive, and an empty app id is accepted.
	const FCase Cases[] = {
		// What a room member name leaves after "nickname:accountId:".
		{TEXT("V2:App:Win:a:b:c"), true, TEXT("App"), TEXT("Win")},
		{TEXT("V2:App:Win:"), true, TEXT("App"), TEXT("Win")},
		{TEXT("V2::Win:x"), true, TEXT(""), TEXT("Win")},
		{TEXT("V2:App:Win"), false, TEXT(""), TEXT("")},
		{TEXT("v2:App:Win:x"), false, TEXT(""), TEXT("")},
		{TEXT("Psi+"), false, TEXT(""), TEXT("")},
		{TEXT(""), false, TEXT(""), TEXT("")},
	};
	for (const FCase& Case : Cases)
	{
		// Preset so that a failed parse must clear both outputs, not merely leave them alone.
		FString AppId = TEXT("stale"), Platform = TEXT("stale");
		EXPECT_EQ(FXmppUserJid::ParseResource(Case.Resource, AppId, Platform), Case.bParsed) << FString(Case.Resource).ToUtf8();
		EXPECT_TRUE(AppId.Equals(Case.AppId, ESearchCase::CaseSensitive)) << FString(Case.Resource).ToUtf8();
		EXPECT_TRUE(Platform.Equals(Case.Platform, ESearchCase::CaseSensitive)) << FString(Case.Resource).ToUtf8();
	}
}
} // namespace
