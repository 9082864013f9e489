#include "ServiceConfigKovo.h"

const FString FServicePermissionsKovo::DefaultClient(TEXT("Client"));
const FString FServicePermissionsKovo::DefaultServer(TEXT("DedicatedServer"));
const FString FServicePermissionsKovo::DefaultPurchaseClient(TEXT("PurchaseClient"));

namespace
{
	/** atoi-style: optional leading blanks and sign, then digits up to the first other character; 0 without digits. */
	int32 ParseLeadingInt(const FString& Text)
	{
		const TCHAR* Ch = *Text;
		while (*Ch == TEXT(' ') || *Ch == TEXT('\t'))
		{
			++Ch;
		}
		bool bNegative = false;
		if (*Ch == TEXT('+') || *Ch == TEXT('-'))
		{
			bNegative = (*Ch == TEXT('-'));
			++Ch;
		}
		int64 Value = 0;
		while (*Ch >= TEXT('0') && *Ch <= TEXT('9'))
		{
			Value = Value * 10 + (*Ch - TEXT('0'));
			if (Value > MAX_int32)
			{
				Value = static_cast<int64>(MAX_int32) + 1;
			}
			++Ch;
		}
		Value = bNegative ? -Value : Value;
		if (Value > MAX_int32)
		{
			Value = MAX_int32;
		}
		return static_cast<int32>(Value);
	}
}

bool FServicePermissionsKovo::ParseConfig(const FString& ConfigLine)
{
	if (!FParse::Value(*ConfigLine, TEXT("Name="), Name) ||
		!FParse::Value(*ConfigLine, TEXT("Id="), Id) ||
		!FParse::Value(*ConfigLine, TEXT("Key="), Key))
	{
		return false;
	}
	Name.TrimStartAndEndInline();
	Id.TrimStartAndEndInline();
	Key.TrimStartAndEndInline();
	return true;
}

bool FServiceConfigKovo::operator==(const FServiceConfigKovo& Other) const
{
	if (OverrideName != Other.OverrideName ||
		AppName != Other.AppName ||
		BackendEnvironment != Other.BackendEnvironment ||
		Protocol != Other.Protocol ||
		Domain != Other.Domain ||
		ServiceName != Other.ServiceName ||
		EngineName != Other.EngineName ||
		RedirectUrl != Other.RedirectUrl)
	{
		return false;
	}
	if (ServicePermissions.Num() != Other.ServicePermissions.Num())
	{
		return false;
	}
	for (int32 Index = 0; Index < ServicePermissions.Num(); ++Index)
	{
		if (ServicePermissions[Index] != Other.ServicePermissions[Index])
		{
			return false;
		}
	}
	return GameName == Other.GameName &&
		GameBackend == Other.GameBackend &&
		ServiceAvailabilityId == Other.ServiceAvailabilityId &&
		GlobalChatChannel == Other.GlobalChatChannel;
}

FGetKovoConfigurationDelegate& FServiceConfigKovo::GetKovoConfigurationDelegate()
{
	static FGetKovoConfigurationDelegate Delegate;
	return Delegate;
}

FGetKovoConfigOverrideDelegate& FServiceConfigKovo::GetKovoConfigOverrideDelegate()
{
	static FGetKovoConfigOverrideDelegate Delegate;
	return Delegate;
}

void FServiceConfigKovo::UpdateOverride()
{
	FGetKovoConfigOverrideDelegate& OverrideDelegate = GetKovoConfigOverrideDelegate();
	if (OverrideDelegate.IsBound())
	{
		OverrideName = OverrideDelegate.Execute();
		return;
	}

	// An absent switch keeps what an earlier call found.
	const TCHAR* CommandLine = FCommandLine::Get();
	FString Value;
	if (FParse::Value(CommandLine, TEXT("DRAVIKAPP="), Value))
	{
		OverrideName = Value;
	}
	if (OverrideName.IsEmpty() && FParse::Value(CommandLine, TEXT("DRAVIKENV="), Value))
	{
		OverrideName = Value;
	}
	if (OverrideName.IsEmpty() && FParse::Value(CommandLine, TEXT("KOVOCONFIG="), Value))
	{
		OverrideName = Value;
	}
}

void FServiceConfigKovo::UpdateFromDelegate(const FString& SectionName, const FName& InstanceName)
{
	FGetKovoConfigurationDelegate& ConfigDelegate = GetKovoConfigurationDelegate();
	if (!ConfigDelegate.IsBound())
	{
		return;
	}
	UpdateOverride();
	const FString OverrideCopy = OverrideName;
	ConfigDelegate.Execute(SectionName, OverrideCopy, InstanceName, *this);
}

void FServiceConfigKovo::UpdateFromIni(const FString& SectionName)
{
	UpdateOverride();
	UpdateFromIniSection(SectionName);
	if (!SectionName.IsEmpty() && !OverrideName.IsEmpty())
	{
		UpdateFromIniSection(SectionName + TEXT(" ") + OverrideName);
	}
}

void FServiceConfigKovo::UpdateFromIniSection(const FString& SectionName)
{
	if (SectionName.IsEmpty() || !GConfig)
	{
		return;
	}
	const TCHAR* Section = *SectionName;

	// Every read leaves its field alone when the key is absent.
	GConfig->GetString(Section, TEXT("AppName"), AppName, GEngineIni);
	GConfig->GetString(Section, TEXT("BackendEnvironment"), BackendEnvironment, GEngineIni);
	GConfig->GetString(Section, TEXT("GameBackend"), GameBackend, GEngineIni);
	GConfig->GetBool(Section, TEXT("IsPublicFacing"), bIsPublicFacing, GEngineIni);
	GConfig->GetString(Section, TEXT("Protocol"), Protocol, GEngineIni);
	GConfig->GetString(Section, TEXT("Domain"), Domain, GEngineIni);
	GConfig->GetString(Section, TEXT("ServiceName"), ServiceName, GEngineIni);
	GConfig->GetString(Section, TEXT("GameName"), GameName, GEngineIni);
	GConfig->GetString(Section, TEXT("EngineName"), EngineName, GEngineIni);
	GConfig->GetString(Section, TEXT("ServiceAvailabilityId"), ServiceAvailabilityId, GEngineIni);
	GConfig->GetBool(Section, TEXT("ShouldCheckServiceAvailability"), bShouldCheckServiceAvailability, GEngineIni);
	GConfig->GetString(Section, TEXT("GlobalChatChannel"), GlobalChatChannel, GEngineIni);
	GConfig->GetString(Section, TEXT("RedirectUrl"), RedirectUrl, GEngineIni);

	TArray<FString> PermissionLines;
	GConfig->GetArray(Section, TEXT("ServicePermissions"), PermissionLines, GEngineIni);
	for (const FString& Line : PermissionLines)
	{
		FServicePermissionsKovo Permissions;
		if (Permissions.ParseConfig(Line))
		{
			AddServicePermissions(Permissions);
		}
	}

	int32 RetryLimit = 0;
	if (GConfig->GetInt(Section, TEXT("HttpRetryLimit"), RetryLimit, GEngineIni) && RetryLimit > 0)
	{
		HttpRetryLimit = FHttpRetrySystem::FRetryLimitCountSetting(static_cast<uint32>(RetryLimit));
	}

	double RetryTimeout = 0.0;
	if (GConfig->GetDouble(Section, TEXT("HttpRetryTimeout"), RetryTimeout, GEngineIni) && RetryTimeout > 0.0)
	{
		HttpRetryTimeout = FHttpRetrySystem::FRetryTimeoutRelativeSecondsSetting(RetryTimeout);
	}

	// Codes accumulate across passes and updates; the set is never emptied here.
	TArray<FString> CodeLines;
	GConfig->GetArray(Section, TEXT("HttpRetryResponseCodes"), CodeLines, GEngineIni);
	for (const FString& Line : CodeLines)
	{
		const int32 Code = ParseLeadingInt(Line);
		if (Code > 0)
		{
			HttpRetryResponseCodes.Add(Code);
		}
	}
}

void FServiceConfigKovo::AddServicePermissions(const FServicePermissionsKovo& Permissions)
{
	for (FServicePermissionsKovo& Existing : ServicePermissions)
	{
		if (Existing.Name.Equals(Permissions.Name, ESearchCase::CaseSensitive))
		{
			Existing = Permissions;
			return;
		}
	}
	ServicePermissions.Add(Permissions);
}

const FServicePermissionsKovo* FServiceConfigKovo::GetServicePermissionsById(const FString& Id) const
{
	for (const FServicePermissionsKovo& Permissions : ServicePermissions)
	{
		if (Permissions.Id == Id)
		{
			return &Permissions;
		}
	}
	return nullptr;
}

const FServicePermissionsKovo* FServiceConfigKovo::GetServicePermissionsByName(const FString& Name) const
{
	for (const FServicePermissionsKovo& Permissions : ServicePermissions)
	{
		if (Permissions.Name == Name)
		{
			return &Permissions;
		}
	}
	return nullptr;
}
