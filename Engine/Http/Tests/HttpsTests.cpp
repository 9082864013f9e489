// HTTPS against the loopback server with certificates made for the test: what is trusted,
// what is refused before anything of the request leaves, and redirects.
#include "HttpTestSupport.h"

#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestCertificates.h"

namespace
{
// The refusal test searches the log for "secret-token", a piece of this value, so changing one
// means changing the other.
const char* const Secret = "bearer secret-token-3f9a";
const char* const Body = "{\"password\":\"body-secret-77\"}";

// The CA file setting is shared by the whole process, so each test sets what it needs through
// UseCaFile and TearDown clears it for the next.
class FHttpsTest : public ::testing::Test
{
protected:
	static FTestCertificateAuthority& Authority()
	{
		// Made on first use and then kept, so certificates issued at different points in a test
		// chain to the same CA file.
		static FTestCertificateAuthority Instance;
		return Instance;
	}

	void TearDown() override { UseCaFile(std::string()); }

	static void UseCaFile(const std::string& Path)
	{
		// The text has to be loaded before ReadConfig, which is what makes the module take up the
		// new path.
		GConfig->LoadFromString(GEngineIni, TEXT("[HTTP]\nHttpCaFile=") + FString::FromUtf8(Path) + TEXT("\n"));
		FHttpModule::Get().ReadConfig();
	}

	static FLoopbackBackendOptions TlsOptions(const FTestCertificate& Certificate)
	{
		FLoopbackBackendOptions Options;
		Options.TlsCertFile = Certificate.CertFile;
		Options.TlsKeyFile = Certificate.KeyFile;
		return Options;
	}

	// POSTs a body with credentials and waits for the completion.
	static std::shared_ptr<FCompletionRecord> PostWithCredentials(const FString& Url)
	{
		TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
		Request->SetVerb(TEXT("POST"));
		Request->SetURL(Url);
		Request->SetHeader(TEXT("Authorization"), FString::FromUtf8(Secret));
		Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
		Request->SetContentAsString(FString::FromUtf8(Body));
		// Bound before the request starts, so the completion cannot be missed.
		auto Record = RecordCompletion(*Request);
		// ASSERT_ macros need a function returning void, so a failure here is only noted and the
		// caller still gets the record, perhaps with Count 0 and no Response.
		EXPECT_TRUE(Request->ProcessRequest());
		EXPECT_TRUE(PumpUntilCompleted(*Record));
		return Record;
	}
};

TEST_F(FHttpsTest, ACertificateTrustedThroughTheCaFileSettingIsAccepted)
{
	FLoopbackBackend Backend(TlsOptions(Authority().Issue({"127.0.0.1", "localhost"})));
	Backend.SetReply("POST", "/secure", FLoopbackReply::Json(200, "{\"ok\":true}"));
	UseCaFile(Authority().GetCaFile());
	EXPECT_TRUE(FHttpModule::Get().GetHttpCaFile().Equals(FString::FromUtf8(Authority().GetCaFile()), ESearchCase::CaseSensitive));

	auto Record = PostWithCredentials(Backend.Url(TEXT("/secure")));
	// Stops the test here on failure, because the lines below dereference Response.
	ASSERT_TRUE(Record->bSucceeded);
	EXPECT_EQ(Record->Response->GetResponseCode(), 200);
	EXPECT_TRUE(Record->Response->GetContentAsString().Equals(TEXT("{\"ok\":true}"), ESearchCase::CaseSensitive));
	const std::vector<FLoopbackRequest> Seen = Backend.GetRequests();
	ASSERT_EQ(Seen.size(), 1u);
	EXPECT_EQ(Seen[0].GetHeader("Authorization"), Secret);
	EXPECT_EQ(Seen[0].Body, Body);
}

TEST_F(FHttpsTest, ARefusedCertificateFailsClearlyAndSendsNothing)
{
	struct FCase
	{
		const char* Name;
		FTestCertificate Certificate;
		std::string CaFile;
		// A fragment that must appear word for word in a logged warning, so a change of wording
		// beneath the module breaks its case.
		const char* Detail;
	};
	const std::string Missing = Authority().GetCaFile() + ".missing";
	// The rows differ in what makes the certificate unacceptable: no CA file set, a self-signed
	// certificate, the right authority but another host name, and a good certificate with a CA
	// path that does not exist.
	const FCase Cases[] = {
		{"authority not trusted", Authority().Issue({"127.0.0.1"}), std::string(), "unable to get local issuer certificate"},
		{"self-signed", Authority().Issue({"127.0.0.1"}, true), Authority().GetCaFile(), "self-signed certificate"},
		{"made for another host", Authority().Issue({"other.kovo.test"}), Authority().GetCaFile(), "target host name '127.0.0.1'"},
		{"CA file missing", Authority().Issue({"127.0.0.1"}), Missing, "error setting certificate file"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// A fresh capture for each case, so a warning logged by an earlier one cannot satisfy the
		// checks below.
		KovoTesting::FLogCapture Capture;
		FLoopbackBackend Backend(TlsOptions(Case.Certificate));
		Backend.SetReply("POST", "/secure", FLoopbackReply::Json(200, "{}"));
		UseCaFile(Case.CaFile);

		auto Record = PostWithCredentials(Backend.Url(TEXT("/secure")));
		// Pumping stops once Count is above zero, so this also catches a completion that fired
		// twice.
		EXPECT_EQ(Record->Count, 1);
		EXPECT_FALSE(Record->bSucceeded);
		EXPECT_FALSE(Record->Response.IsValid());
		EXPECT_EQ(Backend.GetRequestCount(), 0u) << "nothing of the request reached the server";
		EXPECT_TRUE(Capture.HasLine(TEXT("the server's TLS certificate was refused, nothing was sent: "), ELogVerbosity::Warning)) << Capture.GetText().ToUtf8();
		EXPECT_TRUE(Capture.HasLine(FString(Case.Detail), ELogVerbosity::Warning)) << Capture.GetText().ToUtf8();
		EXPECT_FALSE(Capture.GetText().Contains(TEXT("secret-token"), ESearchCase::CaseSensitive));
	}
}

TEST_F(FHttpsTest, RedirectsAreNotFollowed)
{
	// The target is a loopback server so that nothing could leave the machine even if the
	// redirect were followed; what it receives shows whether it was.
	FLoopbackBackend Plain;
	Plain.SetDefaultReply(FLoopbackReply::Json(200, "{}"));
	FLoopbackBackend Backend(TlsOptions(Authority().Issue({"127.0.0.1"})));
	UseCaFile(Authority().GetCaFile());
	// The first target drops to the plain server, the second keeps https but changes the host
	// name. Plain is given no certificate, so for the second it is the 302 checked below that
	// shows the redirect was not followed.
	const std::string Targets[] = {Plain.GetBaseUrlUtf8() + "/leak", "https://localhost:" + std::to_string(Plain.GetPort()) + "/leak"};
	for (const std::string& Target : Targets)
	{
		SCOPED_TRACE(Target);
		Backend.SetReply("POST", "/moved", FLoopbackReply::Json(302, "{}").WithHeader("Location", Target));
		auto Record = PostWithCredentials(Backend.Url(TEXT("/moved")));
		// A 302 counts as success here: the flag tells that a response arrived, not that its code
		// was 2xx.
		ASSERT_TRUE(Record->bSucceeded);
		EXPECT_EQ(Record->Response->GetResponseCode(), 302);
		EXPECT_EQ(Record->Response->GetHeader(TEXT("Location")).ToUtf8(), Target);
	}
	EXPECT_EQ(Plain.GetRequestCount(), 0u);
}
} // namespace
