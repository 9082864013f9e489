#include "OnlineSubsystemModuleKovo.h"

#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "OnlineSubsystemModule.h"
#include "HttpManager.h"

IMPLEMENT_MODULE(FOnlineSubsystemModuleKovo, OnlineSubsystemKovo);

namespace
{
	const TCHAR* const KovoPlatformServiceName = TEXT("KOVO");

	/** Set once the disabled line was written (or would have been); never cleared. */
	bool bKovoDisabledLogged = false;
}

/** Makes a subsystem for every instance the engine asks for; the engine keeps one per name. */
class FOnlineFactoryKovo : public IOnlineFactory
{
public:
	virtual ~FOnlineFactoryKovo() override = default;

	virtual IOnlineSubsystemPtr CreateSubsystem(FName InstanceName) override
	{
		if (!FOnlineSubsystemKovo::IsEnabled())
		{
			if (!bKovoDisabledLogged)
			{
				KOVO_LOG(Log, TEXT("Kovo API disabled."));
			}
			bKovoDisabledLogged = true;
			return nullptr;
		}

		FOnlineSubsystemKovoPtr OnlineSub = MakeShared<FOnlineSubsystemKovo, ESPMode::ThreadSafe>(InstanceName);
		if (!OnlineSub->Init())
		{
			KOVO_LOG(Warning, TEXT("Kovo API failed to initialize instance %s!"), *InstanceName.ToString());
			OnlineSub->Shutdown();
			OnlineSub.Reset();
		}
		return OnlineSub;
	}
};

bool FOnlineSubsystemKovo::IsEnabled()
{
	bool bEnabled = false;
	GConfig->GetBool(TEXT("OnlineSubsystemKovo"), TEXT("bEnabled"), bEnabled, GEngineIni);
	if (!bEnabled)
	{
		return false;
	}
	if (FBuildFlavour::IsTestBuild() && FParse::Param(FCommandLine::Get(), TEXT("NOKOVO")))
	{
		return false;
	}
	return true;
}

void FOnlineSubsystemModuleKovo::StartupModule()
{
	KOVO_LOG(Log, TEXT("Kovo Startup!"));

	KovoFactory = new FOnlineFactoryKovo();
	FOnlineSubsystemModule& OSS = FModuleManager::GetModuleChecked<FOnlineSubsystemModule>(TEXT("OnlineSubsystem"));
	OSS.RegisterPlatformService(KovoPlatformServiceName, KovoFactory);
}

void FOnlineSubsystemModuleKovo::ShutdownModule()
{
	KOVO_LOG(Log, TEXT("Kovo Shutdown!"));

	FOnlineSubsystemModule& OSS = FModuleManager::GetModuleChecked<FOnlineSubsystemModule>(TEXT("OnlineSubsystem"));
	OSS.UnregisterPlatformService(KovoPlatformServiceName);

	delete KovoFactory;
	KovoFactory = nullptr;

	// Answers are read on pool workers by this module's readers: none may run once it is gone.
	FHttpManager::WaitForResponsesBeingRead();
}
