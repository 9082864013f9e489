#include "OnlineImageServiceKovo.h"

#include "OnlineServiceKovoHelpers.h"

FOnlineImageServiceKovo::FOnlineImageServiceKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineImageServiceKovo"))
{
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("LookupUrl"), LookupUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("LookupSizeUrl"), LookupSizeUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("LookupMetadataUrl"), LookupMetadataUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SourcesUrl"), SourcesUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SourcesSizeUrl"), SourcesSizeUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("SourcesMetadataUrl"), SourcesMetadataUrl);
	OnlineServiceKovo::ReadIniString(IniSectionName, TEXT("ImageTypesUrl"), ImageTypesUrl);
}
