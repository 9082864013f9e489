#include "UserOnlineAccountKovo.h"

#include "Misc/SecureHash.h"
#include "OnlineSubsystemKovoLog.h"

FUserOnlineAccountKovo::FUserOnlineAccountKovo(const FString& InAccountId)
	: UserId(MakeShared<FUniqueNetIdString>(InAccountId))
{
}

FString FUserOnlineAccountKovo::GetRealName() const
{
	FString Value;
	GetAccountData(TEXT("name"), Value);
	return Value;
}

FString FUserOnlineAccountKovo::GetDisplayName(const FString& /*Platform*/) const
{
	FString Value;
	GetAccountData(TEXT("displayName"), Value);
	return Value;
}

bool FUserOnlineAccountKovo::GetUserAttribute(const FString& AttrName, FString& OutAttrValue) const
{
	return GetAccountData(AttrName, OutAttrValue);
}

bool FUserOnlineAccountKovo::GetAuthAttribute(const FString& AttrName, FString& OutAttrValue) const
{
	if (AttrName.Equals(TEXT("refresh_token"), ESearchCase::IgnoreCase))
	{
		OutAttrValue = UserToken.RefreshToken;
		return true;
	}
	if (const FString* Info = UserToken.AdditionalInformation.Find(AttrName))
	{
		OutAttrValue = *Info;
		return true;
	}
	return HasPermission(AttrName);
}

bool FUserOnlineAccountKovo::SetUserAttribute(const FString& AttrName, const FString& AttrValue)
{
	return SetAccountData(AttrName, AttrValue);
}

bool FUserOnlineAccountKovo::HasPermission(const FString& Permission) const
{
	for (const FAuthTokenPermissionKovo& Perm : UserToken.Perms)
	{
		if (Perm.Resource.Equals(Permission, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return false;
}

bool FUserOnlineAccountKovo::GetAccountData(const FString& Key, FString& OutValue) const
{
	if (const FString* Value = AccountData.Find(Key))
	{
		OutValue = *Value;
		return true;
	}
	return false;
}

bool FUserOnlineAccountKovo::SetAccountData(const FString& Key, const FString& Value)
{
	if (const FString* Existing = AccountData.Find(Key))
	{
		if (Existing->Equals(Value, ESearchCase::IgnoreCase))
		{
			return false;
		}
	}
	AccountData.Add(Key, Value);
	return true;
}

int32 FUserOnlineAccountKovo::SelectCohort(int32 ExperimentId) const
{
	const int32 NumPossibleCohorts = ExperimentId / 1000;
	if (NumPossibleCohorts < 1)
	{
		KOVO_LOG(Warning, TEXT("SelectCohort needs an experiment id of 1000 or more, got %d"), ExperimentId);
		return INDEX_NONE;
	}

	// Three low bytes of the id, least significant first, then the account id's UTF-8.
	const uint32 Id = static_cast<uint32>(ExperimentId);
	const uint8 IdBytes[3] = {
		static_cast<uint8>(Id & 0xFF),
		static_cast<uint8>((Id >> 8) & 0xFF),
		static_cast<uint8>((Id >> 16) & 0xFF),
	};
	const FString AccountId = UserId->ToString();
	const FTCHARToUTF8 AccountIdUtf8(*AccountId);

	FMD5 Md5;
	Md5.Update(IdBytes, sizeof(IdBytes));
	Md5.Update(reinterpret_cast<const uint8*>(AccountIdUtf8.Get()), static_cast<uint64>(AccountIdUtf8.Length()));
	uint8 Digest[FMD5::DigestSize];
	Md5.Final(Digest);

	const uint32 Value = (static_cast<uint32>(Digest[0]) << 16) | (static_cast<uint32>(Digest[1]) << 8) | static_cast<uint32>(Digest[2]);
	return static_cast<int32>(Value % static_cast<uint32>(NumPossibleCohorts));
}
