// The build information service: self-patch builds and signed downloads.
#pragma once

#include "CoreMinimal.h"
#include "CommerceServiceKovo.h"

class FOnlineBuildInfoServiceKovoV2 : public FCommerceServiceKovo
{
public:
	explicit FOnlineBuildInfoServiceKovoV2(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineBuildInfoServiceKovoV2() override = default;

protected:
	FString QuerySignedDownloadInfoUrl;
	FString QuerySelfPatchBuildUrl;
};

typedef TSharedPtr<FOnlineBuildInfoServiceKovoV2, ESPMode::ThreadSafe> FOnlineBuildInfoServiceKovoV2Ptr;
