// Fixtures of the tests of the identity's account operations (sessions, purchase login, external
// auths, exchange codes, privileges, account creation): a started subsystem with the test identity
// configured from the ini and driven through the loopback backend.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CoreMinimal.h"
#include "HAL/ConsoleManager.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "KovoRequestTestFixtures.h"

namespace IdentityKovoRestTests
{
using namespace KovoRequestTests;

/** The keys of a JSON object body in document order; empty (and bOk false) when it is not one. */
struct FJsonBody
{
	bool bOk = false;
	TSharedPtr<FJsonObject> Object;
	std::vector<std::string> Keys;

	explicit FJsonBody(const std::string& Body)
	{
		TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(FString::FromUtf8(Body));
		bOk = FJsonSerializer::Deserialize(Reader, Object) && Object.IsValid();
		if (bOk)
		{
			for (const auto& Pair : Object->Values)
			{
				Keys.push_back(Utf8(Pair.Key));
			}
		}
	}

	std::string String(const TCHAR* Key) const
	{
		FString Value;
		return bOk && Object->TryGetStringField(Key, Value) ? Utf8(Value) : std::string("<absent>");
	}
};

/** Sets "OSS.VerboseIdentityPayloads" for the scope. */
class FScopedVerbosePayloads
{
public:
	explicit FScopedVerbosePayloads(int32 Value)
		: Variable(IConsoleManager::Get().FindConsoleVariable(TEXT("OSS.VerboseIdentityPayloads")))
	{
		if (Variable)
		{
			Saved = Variable->GetString();
			Variable->Set(*FString::FromInt(Value));
		}
	}
	~FScopedVerbosePayloads()
	{
		if (Variable)
		{
			Variable->Set(*Saved);
		}
	}
	FScopedVerbosePayloads(const FScopedVerbosePayloads&) = delete;
	FScopedVerbosePayloads& operator=(const FScopedVerbosePayloads&) = delete;

private:
	IConsoleVariable* Variable;
	FString Saved;
};

/**
 * The request-road fixture with the identity's own configuration applied, every identity log
 * line captured at VeryVerbose, and a client token that the client queue can use at once.
 */
class FIdentityRestTest : public FKovoSubsystemTest
{
protected:
	static constexpr const TCHAR* ClientToken = TEXT("ClientAccessTokenSecret");

	void SetUp() override
	{
		FKovoSubsystemTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::VeryVerbose);
		EXPECT_TRUE(Log.SetCategoryVerbosity(FName(TEXT("LogHttp")), ELogVerbosity::VeryVerbose));
		Identity->Init();
		Identity->SetClientToken(ClientId, ClientToken, EAuthTokenState::Valid);
		AddSecret(ClientToken);
		AddSecret(ClientSecret);
	}

	void TearDown() override
	{
		// Lets answers that are on their way run their completions before the subsystem goes.
		if (Subsystem.IsValid())
		{
			PumpFrames(3);
		}
		FKovoSubsystemTest::TearDown();
	}

	/** Ticks the subsystem (queues, retries, completions) until Condition holds; bounded. */
	bool Pump(const std::function<bool()>& Condition)
	{
		return KovoTesting::PumpUntil([this, &Condition] {
			Subsystem->Tick(0.0f);
			return Condition();
		});
	}

	/** Ticks until Request has ended, answered or failed; bounded. */
	bool PumpUntilEnded(const TSharedRef<IHttpRequest>& Request)
	{
		return Pump([&Request] {
			const EHttpRequestStatus::Type Status = Request->GetStatus();
			return Status == EHttpRequestStatus::Succeeded || Status == EHttpRequestStatus::Failed;
		});
	}

	void PumpFrames(int32 Count)
	{
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Subsystem->Tick(0.0f);
			KovoTesting::PumpFrame();
		}
	}

	/** The requests of one method and path prefix, oldest first. */
	std::vector<FLoopbackRequest> RequestsTo(const std::string& Method, const std::string& PathPrefix) const
	{
		std::vector<FLoopbackRequest> Result;
		for (const FLoopbackRequest& Request : Backend.GetRequests())
		{
			if (Request.Method == Method && Request.Path.rfind(PathPrefix, 0) == 0)
			{
				Result.push_back(Request);
			}
		}
		return Result;
	}

	/** A logged-in local user with a valid token; the token joins the secrets of the sweep. */
	TSharedRef<FUserOnlineAccountKovo> LogInUser(int32 LocalUserNum, const FString& AccountId, const FString& AccessToken)
	{
		AddSecret(AccessToken);
		return Identity->AddLoggedInUser(LocalUserNum, AccountId, AccessToken);
	}

	/** Gives a logged-in account a valid purchase token, which joins the secrets of the sweep. */
	void GivePurchaseToken(FUserOnlineAccountKovo& Account, const FString& PurchaseToken)
	{
		Account.PurchaseToken.AccessToken = PurchaseToken;
		Account.PurchaseToken.ExpiresIn = 3600.0;
		AddSecret(PurchaseToken);
	}

	/**
	 * Runs one request to its delegate, which counts its calls in Answer.Calls, and gives the
	 * request the backend received; the delegate must run once and the backend see one request.
	 */
	template <typename TAnswer>
	FLoopbackRequest Run(const std::function<bool()>& Start, const TAnswer& Answer)
	{
		Backend.ClearRequests();
		const int32 Before = Answer.Calls;
		EXPECT_TRUE(Start());
		EXPECT_TRUE(Pump([&] { return Answer.Calls > Before; }));
		PumpFrames(2);
		EXPECT_EQ(Answer.Calls, Before + 1);
		const std::vector<FLoopbackRequest> Requests = Backend.GetRequests();
		EXPECT_EQ(Requests.size(), 1u);
		return Requests.empty() ? FLoopbackRequest() : Requests.front();
	}

	void AddSecret(const FString& Secret) { Secrets.AddUnique(Secret); }

	/** No secret the test used may be in any captured line, at any verbosity. */
	void ExpectNoSecretsInLog() const
	{
		const FString Text = Log.GetText();
		for (const FString& Secret : Secrets)
		{
			EXPECT_FALSE(Text.Contains(Secret, ESearchCase::CaseSensitive)) << "secret in the log: " << Utf8(Secret);
		}
	}

	FString Path(const FString& Rest) const { return FString(TEXT("/qo")) + Rest; }
	std::string PathUtf8(const FString& Rest) const { return Utf8(Path(Rest)); }

	TArray<FString> Secrets;
};
} // namespace IdentityKovoRestTests
