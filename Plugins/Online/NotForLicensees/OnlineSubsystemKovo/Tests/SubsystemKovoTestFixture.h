// A subsystem started from ini text, without the game's backend configuration, for the tests of
// start-up, shut-down, lookups and console commands.
#pragma once

#include <gtest/gtest.h>

#include "CoreMinimal.h"
#include "LogCapture.h"
#include "AnalyticsBuildType.h"
#include "KovoRequestTestFixtures.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoTestAccess.h"
#include "ServiceConfigKovo.h"

namespace KovoSubsystemTests
{
/** Captures what a console command writes. */
class FTestOutputDevice : public FOutputDevice
{
public:
	virtual void Serialize(const TCHAR* Text, ELogVerbosity::Type /*Verbosity*/, const FName& /*Category*/) override
	{
		Lines.Add(Text);
	}

	bool HasLine(const TCHAR* Text) const
	{
		for (const FString& Line : Lines)
		{
			if (Line.Contains(Text, ESearchCase::CaseSensitive))
			{
				return true;
			}
		}
		return false;
	}

	TArray<FString> Lines;
};

class FKovoSubsystemFixture : public KovoTesting::FLogCaptureTest
{
protected:
	void SetUp() override
	{
		// Services read ini values and record defaults only; the game's configuration stays out.
		SavedConfigDelegate = FServiceConfigKovo::GetKovoConfigurationDelegate();
		FServiceConfigKovo::GetKovoConfigurationDelegate().Unbind();
		FEnsureReports::Reset();
	}

	void TearDown() override
	{
		StopSubsystem();
		FServiceConfigKovo::GetKovoConfigurationDelegate() = SavedConfigDelegate;
		FOnlineSubsystemKovo::GetHttpServiceTrackerFactory().Unbind();
		ResetAnalyticsBuildType();
		FEnsureReports::Reset();
	}

	/** Loads the ini text (the subsystem is enabled unless it says otherwise) and runs Init. */
	FOnlineSubsystemKovo& StartSubsystem(const FString& ExtraIni = FString(), const TCHAR* InstanceName = TEXT("KovoTest"), bool bDedicated = false)
	{
		Ini.Set(FString(TEXT("[OnlineSubsystemKovo]\nbEnabled=true\n")) + ExtraIni);
		Subsystem = MakeShared<FOnlineSubsystemKovo>(FName(InstanceName));
		Subsystem->SetForceDedicated(bDedicated);
		EXPECT_TRUE(Subsystem->Init());
		return *Subsystem;
	}

	void StopSubsystem()
	{
		if (Subsystem.IsValid())
		{
			Subsystem->Shutdown();
			Subsystem.Reset();
		}
	}

	/** The service of Init whose ini section this is; null when there is none. */
	FBaseServiceKovoPtr FindService(const TCHAR* Section) const
	{
		for (const FBaseServiceKovoPtr& Service : FOnlineSubsystemKovoTestAccess::Services(*Subsystem))
		{
			if (Service.IsValid() && Service->GetIniSectionName().Equals(Section, ESearchCase::CaseSensitive))
			{
				return Service;
			}
		}
		return nullptr;
	}

	KovoRequestTests::FScopedIni Ini;
	FOnlineSubsystemKovoPtr Subsystem;
	FGetKovoConfigurationDelegate SavedConfigDelegate;
};
} // namespace KovoSubsystemTests
