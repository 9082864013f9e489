/*
 * Implements the socket subsystem, IPv4 address text and UDP sockets on top of the POSIX and Linux
 * socket calls. Addresses are held in host byte order and are converted to network order only at
 * the system calls. A socket may run a watcher thread that tells the reader when a read is
 * worthwhile: WatchForData starts it, the reader checks MayHaveData, reads with RecvFrom until
 * nothing is left, then calls DataDrained. Close stops the watcher before it releases the
 * descriptor.
 */
#include "SocketSubsystem.h"

#include "Logging/Log.h"
#include "Sockets.h"

#include <atomic>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
	sockaddr_in ToSockAddr(const FInternetAddr& Addr)
	{
		sockaddr_in Result{};
		Result.sin_family = AF_INET;
		uint32 Ip = 0;
		Addr.GetIp(Ip);
		Result.sin_addr.s_addr = htonl(Ip);
		Result.sin_port = htons(static_cast<uint16>(Addr.GetPort()));
		return Result;
	}

	class FSocketSubsystemBSD : public ISocketSubsystem
	{
	public:
		virtual TSharedRef<FInternetAddr> CreateInternetAddr() override { return MakeShared<FInternetAddr>(); }

		virtual TSharedRef<FInternetAddr> CreateInternetAddr(uint32 Address, uint32 Port) override
		{
			return MakeShared<FInternetAddr>(Address, static_cast<int32>(Port));
		}

		virtual TSharedRef<FInternetAddr> GetLocalHostAddr(FOutputDevice& Out, bool& bCanBindAll) override
		{
			bCanBindAll = true;
			// The loopback address stays as the answer when the interfaces cannot be listed or
			// none of them qualifies.
			TSharedRef<FInternetAddr> Result = MakeShared<FInternetAddr>(0x7F000001u, 0);
			ifaddrs* Interfaces = nullptr;
			if (getifaddrs(&Interfaces) == 0)
			{
				for (const ifaddrs* Entry = Interfaces; Entry; Entry = Entry->ifa_next)
				{
					// An interface may have no address at all, so the null test has to come before
					// the family is read.
					if (Entry->ifa_addr == nullptr || Entry->ifa_addr->sa_family != AF_INET || (Entry->ifa_flags & IFF_UP) == 0 ||
						(Entry->ifa_flags & IFF_LOOPBACK) != 0)
					{
						continue;
					}
					const sockaddr_in* In = reinterpret_cast<const sockaddr_in*>(Entry->ifa_addr);
					Result->SetIp(ntohl(In->sin_addr.s_addr));
					break;
				}
				freeifaddrs(Interfaces);
			}
			Out.Logf(ELogVerbosity::Log, TEXT("Local host address: %s"), *Result->ToString(false));
			return Result;
		}

		virtual bool GetHostName(FString& HostName) override
		{
			char Buffer[256] = {};
			// One byte is held back so that the zeroed buffer stays terminated even if the name is
			// cut short.
			if (gethostname(Buffer, sizeof(Buffer) - 1) != 0 || Buffer[0] == 0)
			{
				return false;
			}
			HostName = FString::FromUtf8(Buffer);
			return true;
		}

		virtual FSocket* CreateUdpSocket(const FString& Description) override
		{
			// Non-blocking, so a read with nothing waiting fails at once instead of stalling the
			// caller.
			const int Handle = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
			if (Handle < 0)
			{
				return nullptr;
			}
			return new FSocket(Handle, Description);
		}

		virtual void DestroySocket(FSocket* Socket) override { delete Socket; }
	};
}

ISocketSubsystem* ISocketSubsystem::Get(const FName& SubsystemName)
{
	// Built on the first call and shared by all callers, who must not delete it.
	static FSocketSubsystemBSD Platform;
	if (SubsystemName == NAME_None || SubsystemName == FName(TEXT("PLATFORM")) || SubsystemName == FName(TEXT("WINDOWS")))
	{
		return &Platform;
	}
	return nullptr;
}

void FInternetAddr::SetIp(const TCHAR* InAddr, bool& bIsValid)
{
	bIsValid = false;
	if (InAddr == nullptr)
	{
		return;
	}
	in_addr Parsed{};
	// inet_pton returns 1 for a well-formed address; otherwise Addr keeps its old value and
	// bIsValid stays false.
	if (inet_pton(AF_INET, FString(InAddr).ToUtf8().c_str(), &Parsed) == 1)
	{
		Addr = ntohl(Parsed.s_addr);
		bIsValid = true;
	}
}

FString FInternetAddr::ToString(bool bAppendPort) const
{
	// Highest byte first: 0x0A000005 gives 10.0.0.5.
	const FString Ip = FString::Printf(TEXT("%u.%u.%u.%u"), (Addr >> 24) & 0xFFu, (Addr >> 16) & 0xFFu, (Addr >> 8) & 0xFFu, Addr & 0xFFu);
	return bAppendPort ? FString::Printf(TEXT("%s:%d"), *Ip, Port) : Ip;
}

// Waits in poll(2) on the socket and on an event descriptor. Once it has seen a datagram it
// raises bMayHaveData and waits on the event alone until the reader has drained the socket
// (DataDrained) or the socket closes, so that it never spins on data the reader has not read.
struct FSocket::FDataWatcher
{
	// Copy of the socket's descriptor; the watcher does not close it.
	int SocketHandle = -1;
	int WakeHandle = -1;
	std::atomic<bool> bMayHaveData{false};
	// Set when the watcher cannot wait any more: every look then reads the socket.
	std::atomic<bool> bAlwaysRead{false};
	std::atomic<bool> bStop{false};
	std::thread Thread;

	void Wake() const
	{
		const uint64_t One = 1;
		// A full counter (never in practice) still wakes the watcher.
		[[maybe_unused]] const ssize_t Written = ::write(WakeHandle, &One, sizeof(One));
	}

	// Thread body. It leaves the loop when asked to stop or when waiting fails for good.
	void Run()
	{
		bool bWaitingForDrain = false;
		while (!bStop.load(std::memory_order_acquire))
		{
			pollfd Handles[2] = {{WakeHandle, POLLIN, 0}, {SocketHandle, POLLIN, 0}};
			// While waiting for the drain, only the first entry, the event, is polled. The unread
			// datagram would otherwise make poll return at once again and again. There is no
			// timeout, so stopping needs a Wake.
			const int Ready = ::poll(Handles, bWaitingForDrain ? 1 : 2, -1);
			if (Ready < 0)
			{
				if (errno == EINTR)
				{
					continue;
				}
				break;
			}
			if (Handles[0].revents != 0)
			{
				uint64_t Count = 0;
				// Reading resets the event counter to zero; left raised, it would end every later
				// poll immediately.
				[[maybe_unused]] const ssize_t Read = ::read(WakeHandle, &Count, sizeof(Count));
				bWaitingForDrain = false;
				// Goes back to test bStop first, then polls the socket afresh.
				continue;
			}
			// Error events count too, so the reader is sent to the socket and meets the error
			// there.
			if (!bWaitingForDrain && Handles[1].revents != 0)
			{
				if ((Handles[1].revents & POLLNVAL) != 0)
				{
					break;
				}
				bMayHaveData.store(true, std::memory_order_release);
				bWaitingForDrain = true;
			}
		}
		// Reached without a stop request, the loop has broken off, and bMayHaveData would no
		// longer be raised. The reader is told to look every time instead.
		if (!bStop.load(std::memory_order_acquire))
		{
			bAlwaysRead.store(true, std::memory_order_release);
		}
	}
};

FSocket::~FSocket()
{
	Close();
}

void FSocket::Close()
{
	// Must come before the close: the system may reuse the descriptor number, and the watcher
	// would then poll something else.
	StopWatching();
	if (Handle >= 0)
	{
		::close(Handle);
		// Makes a second Close do nothing and the other methods fail early.
		Handle = -1;
	}
}

// Returns true if a watcher is already running. On failure Watcher is null, so MayHaveData keeps
// answering true and the reader simply tries each time.
bool FSocket::WatchForData()
{
	if (Watcher != nullptr)
	{
		return true;
	}
	if (Handle < 0)
	{
		return false;
	}
	const int WakeHandle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (WakeHandle < 0)
	{
		return false;
	}
	Watcher = new FDataWatcher();
	Watcher->SocketHandle = Handle;
	Watcher->WakeHandle = WakeHandle;
	try
	{
		// Started after both handles are set, as the thread reads them at once. The lambda holds
		// its own copy of the pointer.
		Watcher->Thread = std::thread([Self = Watcher] { Self->Run(); });
	}
	catch (const std::system_error&)
	{
		::close(WakeHandle);
		delete Watcher;
		Watcher = nullptr;
		return false;
	}
	return true;
}

// A hint, not a promise: true may still lead to a read that finds nothing.
bool FSocket::MayHaveData() const
{
	return Watcher == nullptr || Watcher->bMayHaveData.load(std::memory_order_acquire) || Watcher->bAlwaysRead.load(std::memory_order_acquire);
}

// To be called once the reader has emptied the socket. Until then the watcher does not look at the
// socket again.
void FSocket::DataDrained()
{
	if (Watcher == nullptr || Watcher->bAlwaysRead.load(std::memory_order_acquire))
	{
		return;
	}
	// Lowered before the watcher looks again: a datagram that came after the last read is seen
	// by that look.
	Watcher->bMayHaveData.store(false, std::memory_order_release);
	Watcher->Wake();
}

void FSocket::StopWatching()
{
	if (Watcher == nullptr)
	{
		return;
	}
	// Set before the wake; the other way round, the watcher could wake, see no stop and go back to
	// waiting while join blocks.
	Watcher->bStop.store(true, std::memory_order_release);
	Watcher->Wake();
	// The thread uses WakeHandle and the watcher object, so both are released after it has ended.
	Watcher->Thread.join();
	::close(Watcher->WakeHandle);
	delete Watcher;
	Watcher = nullptr;
}

bool FSocket::SetBroadcast(bool bAllowBroadcast)
{
	const int Value = bAllowBroadcast ? 1 : 0;
	return Handle >= 0 && setsockopt(Handle, SOL_SOCKET, SO_BROADCAST, &Value, sizeof(Value)) == 0;
}

bool FSocket::SetReuseAddr(bool bAllowReuse)
{
	const int Value = bAllowReuse ? 1 : 0;
	return Handle >= 0 && setsockopt(Handle, SOL_SOCKET, SO_REUSEADDR, &Value, sizeof(Value)) == 0;
}

bool FSocket::Bind(const FInternetAddr& Addr)
{
	const sockaddr_in In = ToSockAddr(Addr);
	return Handle >= 0 && ::bind(Handle, reinterpret_cast<const sockaddr*>(&In), sizeof(In)) == 0;
}

// Gives the port the system picked when the socket was bound to port 0; 0 stands for a closed
// socket or a failed query.
int32 FSocket::GetPortNo() const
{
	sockaddr_in In{};
	socklen_t Len = sizeof(In);
	if (Handle < 0 || getsockname(Handle, reinterpret_cast<sockaddr*>(&In), &Len) != 0)
	{
		return 0;
	}
	return ntohs(In.sin_port);
}

bool FSocket::SendTo(const uint8* Data, int32 Count, int32& BytesSent, const FInternetAddr& Destination)
{
	BytesSent = 0;
	// A count of 0 is allowed and sends an empty datagram.
	if (Handle < 0 || Data == nullptr || Count < 0)
	{
		return false;
	}
	const sockaddr_in In = ToSockAddr(Destination);
	const ssize_t Sent = ::sendto(Handle, Data, static_cast<size_t>(Count), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&In), sizeof(In));
	if (Sent < 0)
	{
		return false;
	}
	BytesSent = static_cast<int32>(Sent);
	return BytesSent == Count;
}

// False covers bad arguments, errors and nothing waiting, and leaves Source unchanged. An empty
// datagram returns true with BytesRead 0, and one longer than BufferSize loses its tail.
bool FSocket::RecvFrom(uint8* Data, int32 BufferSize, int32& BytesRead, FInternetAddr& Source)
{
	BytesRead = 0;
	if (Handle < 0 || Data == nullptr || BufferSize <= 0)
	{
		return false;
	}
	sockaddr_in In{};
	socklen_t Len = sizeof(In);
	const ssize_t Read = ::recvfrom(Handle, Data, static_cast<size_t>(BufferSize), 0, reinterpret_cast<sockaddr*>(&In), &Len);
	if (Read < 0)
	{
		return false;
	}
	BytesRead = static_cast<int32>(Read);
	Source.SetIp(ntohl(In.sin_addr.s_addr));
	Source.SetPort(ntohs(In.sin_port));
	return true;
}
