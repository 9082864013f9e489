#include "CommerceServiceKovo.h"

#include "OnlineSubsystemKovoLog.h"

FCommerceServiceKovo::FCommerceServiceKovo(FOnlineSubsystemKovo* InKovoSubsystem, const FString& InIniSectionName)
	: FBaseServiceKovo(InKovoSubsystem, InIniSectionName)
{
	if (GConfig && !InIniSectionName.IsEmpty())
	{
		GConfig->GetString(*InIniSectionName, TEXT("DravikStore"), DravikStore, GEngineIni);
	}
	FString StoreOverride;
	if (FParse::Value(FCommandLine::Get(), TEXT("DRAVIKSTORE="), StoreOverride))
	{
		DravikStore = StoreOverride;
	}
	KOVO_LOG(Log, TEXT("FCommerceServiceKovo: DravikStore=%s"), *DravikStore);
}

FCommerceServiceKovo::~FCommerceServiceKovo() = default;

void FCommerceServiceKovo::UpdateServiceConfigFromDefaultIni()
{
	KovoConfig.UpdateFromIni(TEXT("OnlineSubsystemKovo.CommerceServiceKovo"));
}

FString FCommerceServiceKovo::GetBaseUrl() const
{
	return FBaseServiceKovo::GetBaseUrl();
}

TSharedRef<FOnlineHttpRequest> FCommerceServiceKovo::CreateOnlineHttpRequest() const
{
	TSharedRef<FOnlineHttpRequest> Request = FBaseServiceKovo::CreateOnlineHttpRequest();
	if (!DravikStore.IsEmpty())
	{
		Request->SetHeader(TEXT("X-Dravik-Env"), DravikStore);
	}
	return Request;
}
