// An IPv4 internet address with a port, as the socket subsystem makes them.
#pragma once

#include "CoreMinimal.h"

class FInternetAddr
{
public:
	FInternetAddr() = default;
	FInternetAddr(uint32 InAddr, int32 InPort) : Addr(InAddr), Port(InPort) {}
	virtual ~FInternetAddr() = default;

	// The address in host byte order (127.0.0.1 is 0x7F000001).
	void SetIp(uint32 InAddr) { Addr = InAddr; }
	// Dotted IPv4 text only ("10.0.0.5"); anything else leaves the address and clears bIsValid.
	void SetIp(const TCHAR* InAddr, bool& bIsValid);
	void GetIp(uint32& OutAddr) const { OutAddr = Addr; }
	void SetPort(int32 InPort) { Port = InPort; }
	int32 GetPort() const { return Port; }
	void SetAnyAddress() { Addr = 0; }

	// "a.b.c.d", with ":port" when asked.
	FString ToString(bool bAppendPort) const;
	// 0.0.0.0 names no host and is not a valid address.
	bool IsValid() const { return Addr != 0; }

	TSharedRef<FInternetAddr> Clone() const { return MakeShared<FInternetAddr>(Addr, Port); }
	bool operator==(const FInternetAddr& Other) const { return Addr == Other.Addr && Port == Other.Port; }

private:
	uint32 Addr = 0;
	int32 Port = 0;
};
