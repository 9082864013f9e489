// The image service client.
#pragma once

#include "CoreMinimal.h"
#include "BaseServiceKovo.h"

class FOnlineImageServiceKovo : public FBaseServiceKovo
{
public:
	explicit FOnlineImageServiceKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineImageServiceKovo() override = default;

protected:
	FString LookupUrl;
	FString LookupSizeUrl;
	FString LookupMetadataUrl;
	FString SourcesUrl;
	FString SourcesSizeUrl;
	FString SourcesMetadataUrl;
	FString ImageTypesUrl;
};

typedef TSharedPtr<FOnlineImageServiceKovo, ESPMode::ThreadSafe> FOnlineImageServiceKovoPtr;
