#include "OnlineIdentityKovoTypes.h"

const TCHAR* EAuthTokenKillType::ToString(int32 KillType)
{
	switch (KillType)
	{
	case ALL: return TEXT("ALL");
	case OTHERS: return TEXT("OTHERS");
	case ALL_ACCOUNT_CLIENT: return TEXT("ALL_ACCOUNT_CLIENT");
	case OTHERS_ACCOUNT_CLIENT: return TEXT("OTHERS_ACCOUNT_CLIENT");
	case OTHERS_ACCOUNT_CLIENT_SERVICE: return TEXT("OTHERS_ACCOUNT_CLIENT_SERVICE");
	default: return TEXT("");
	}
}
