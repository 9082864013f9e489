#include "OnlineBuildInfoServiceKovoV2.h"

#include "OnlineServiceKovoHelpers.h"

FOnlineBuildInfoServiceKovoV2::FOnlineBuildInfoServiceKovoV2(FOnlineSubsystemKovo* InSubsystem)
	: FCommerceServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineBuildInfoKovoV2"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QuerySignedDownloadInfoUrl"), QuerySignedDownloadInfoUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("QuerySelfPatchBuildUrl"), QuerySelfPatchBuildUrl);
}
