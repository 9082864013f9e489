// Everything a user of the HTTP module needs.
#pragma once

#include "CoreMinimal.h"
#include "HttpModule.h"
#include "HttpManager.h"
#include "HttpRetrySystem.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "PlatformHttp.h"
