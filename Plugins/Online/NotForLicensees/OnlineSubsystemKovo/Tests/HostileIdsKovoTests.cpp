// One table for every value the account, users, agreement and image services put into a URL:
// a value that tries to add path segments, query parameters, a fragment or a placeholder of its
// own arrives as one encoded component.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "IdentityKovoRestTestFixtures.h"
#include "OnlineAccountMappingKovo.h"
#include "OnlineEulaServiceKovo.h"
#include "OnlineImageServiceKovo.h"
#include "OnlinePersonaKovo.h"
#include "OnlineUsersKovo.h"

using namespace IdentityKovoRestTests;

namespace
{
constexpr const TCHAR* Hostile = TEXT("a/b?c=d&e#f g`id");
constexpr const char* Encoded = "a%2Fb%3Fc%3Dd%26e%23f%20g%60id";

class FHostileIdsKovoTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		LogInUser(0, Hostile, TEXT("HostileUserTokenSecret"));
		Backend.SetDefaultReply(FLoopbackReply::Empty(204));
	}
};
} // namespace

TEST_F(FHostileIdsKovoTest, EveryValueArrivesAsOneEncodedComponent)
{
	FOnlineSubsystemKovo& Kovo = *Subsystem;
	struct FValue
	{
		const TCHAR* Text;
		// As one path segment, and as a query value.
		std::string InPath;
		std::string InQuery;
	};
	// A segment of dots alone would be folded into the path around it (".." reaching the parent).
	const FValue Values[] = {{Hostile, Encoded, Encoded}, {TEXT(".."), "%2E%2E", ".."}, {TEXT("."), "%2E", "."}};
	for (const FValue& Value : Values)
	{
		SCOPED_TRACE(Utf8(Value.Text));
		const FString Text(Value.Text);
		if (Text != Hostile)
		{
			LogInUser(1, Text, TEXT("DotUserTokenSecret"));
		}
		const FStringNetId User(Text);
		const TSharedRef<const FUniqueNetId> UserRef = MakeShared<FStringNetId>(Text);
		const std::string E = Value.InPath;
		const std::string Q = Value.InQuery;
		struct FCase
		{
			const char* Name;
			std::function<bool()> Start;
			std::string Target;
		};
		const std::vector<FCase> Cases = {
			{"add external account", [&] { return Kovo.GetKovoAccountMappingService()->AddExternalAccount(User, FExternalOnlineAccount(TEXT("p"), TEXT("x"), TEXT("t"))); },
				"/qo/api/public/account/" + E + "/externalAuths"},
			{"remove external account", [&] { return Kovo.GetKovoAccountMappingService()->RemoveExternalAccount(User, FExternalOnlineAccount(Text, TEXT("x"))); },
				"/qo/api/public/account/" + E + "/externalAuths/" + E},
			{"query external accounts", [&] { return Kovo.GetKovoAccountMappingService()->QueryExternalAccounts(User, Text); },
				"/qo/api/public/account/" + E + "/externalAuths/" + E},
			{"user id of a display name", [&] { return Kovo.GetKovoAccountMappingService()->QueryUserIdFromDisplayName(User, Text); },
				"/qo/api/public/account/displayName/" + E},
			{"persona lookup", [&] { return Kovo.GetKovoPersonaService()->QueryUserIdMapping(User, Text, IOnlineUser::FOnQueryUserMappingComplete()); },
				"/qo/api/public/account/lookup?q=" + Q},
			{"user info", [&] { return Kovo.GetUserInterface()->QueryUserInfo(0, {UserRef}); }, "/qo/api/public/account?accountId=" + Q},
			{"agreement", [&] { return Kovo.GetKovoEulaService()->GetAgreement(Text, UserRef, FOnGetAgreementComplete()); },
				"/qo/api/public/agreements/" + E + "/account/" + E + "?locale=en"},
			{"accept", [&] { return Kovo.GetKovoEulaService()->AcceptAgreement(Text, 2, Text, UserRef, FOnAgreementResponseComplete()); },
				"/qo/api/public/agreements/" + E + "/version/2/account/" + E + "/accept?locale=" + Q},
			{"image metadata", [&] { return Kovo.GetKovoImageService()->QueryImageMetadata(Text, Text, FOnQueryImageMetadataComplete()); },
				"/qo/api/public/lookup/" + E + "/" + E + "/metadata"},
			{"source metadata", [&] { return Kovo.GetKovoImageService()->QuerySourceMetadata(Text, Text, FOnQueryImageMetadataComplete()); },
				"/qo/api/public/sources/" + E + "/" + E + "/metadata"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			Backend.ClearRequests();
			const int32 Completed = Log.CountLines(TEXT("request complete. url="));
			ASSERT_TRUE(Case.Start());
			// The answer's completion frees the user for the next case.
			ASSERT_TRUE(Pump([this, Completed] { return Log.CountLines(TEXT("request complete. url=")) > Completed; }));
			ASSERT_EQ(Backend.GetRequestCount(), 1u);
			EXPECT_EQ(Backend.GetRequests()[0].Target, Case.Target);
		}
	}
	ExpectNoSecretsInLog();
}
