/*
 * Loads credentials in two passes. The opened file is first checked for type, owner, mode and size
 * and read whole into memory; then each line is turned into an entry, and the entries reach the
 * backend state only once the last line has parsed. Any failure on the way fills the error text
 * and returns before the state is touched. Error texts name the path, the line number and the
 * kind, but not the values.
 */
#include "CredentialsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace DevBackend
{
namespace
{
constexpr size_t MaxFileBytes = 1 << 20;

// Only the first Count - 1 colons separate, so the last field keeps any further ones and a
// password may hold a colon. With Count 4, "a:b:c:d:e" gives a, b, c and d:e. Too few colons or an
// empty field returns false, and Out may then be partly filled.
bool Split(const std::string& Value, size_t Count, std::vector<std::string>& Out)
{
	Out.clear();
	size_t Start = 0;
	for (size_t I = 0; I + 1 < Count; ++I)
	{
		const size_t Colon = Value.find(':', Start);
		if (Colon == std::string::npos)
		{
			return false;
		}
		Out.push_back(Value.substr(Start, Colon - Start));
		Start = Colon + 1;
	}
	Out.push_back(Value.substr(Start));
	for (const std::string& Field : Out)
	{
		if (Field.empty())
		{
			return false;
		}
	}
	return true;
}

std::string ModeText(mode_t Mode)
{
	char Text[8];
	std::snprintf(Text, sizeof(Text), "%04o", static_cast<unsigned>(Mode & 07777));
	return Text;
}

// The file's bytes, read through the descriptor that was checked.
bool ReadChecked(const std::string& Path, std::string& OutText, std::string& OutError)
{
	// The checks below use this descriptor and not the path, so a file renamed over Path in the
	// meantime cannot be read in place of the checked one.
	const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
	if (Fd < 0)
	{
		OutError = "cannot open the credentials file " + Path + ": " + std::strerror(errno);
		return false;
	}
	struct stat Info{};
	bool bOk = ::fstat(Fd, &Info) == 0;
	if (!bOk)
	{
		OutError = "cannot read the credentials file " + Path + ": " + std::strerror(errno);
	}
	else if (!S_ISREG(Info.st_mode))
	{
		OutError = "the credentials file " + Path + " is not a regular file";
		bOk = false;
	}
	else if (Info.st_uid != ::geteuid())
	{
		OutError = "the credentials file " + Path + " belongs to another user; it must be this user's own, readable by it only";
		bOk = false;
	}
	else if ((Info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
	{
		OutError = "the credentials file " + Path + " is open to other users (mode " + ModeText(Info.st_mode)
			+ "); make it readable by its owner only: chmod 600 " + Path;
		bOk = false;
	}
	else if (static_cast<size_t>(Info.st_size) > MaxFileBytes)
	{
		OutError = "the credentials file " + Path + " is too large";
		bOk = false;
	}
	while (bOk)
	{
		char Buffer[4096];
		const ssize_t Read = ::read(Fd, Buffer, sizeof(Buffer));
		// A signal can interrupt read before any byte arrives; that is no failure, so the read is
		// tried again.
		if (Read < 0 && errno == EINTR)
		{
			continue;
		}
		if (Read < 0)
		{
			OutError = "cannot read the credentials file " + Path + ": " + std::strerror(errno);
			bOk = false;
		}
		else if (Read == 0)
		{
			break;
		}
		else
		{
			OutText.append(Buffer, static_cast<size_t>(Read));
			// The file can grow after fstat, so the limit is applied again to the bytes really
			// read.
			if (OutText.size() > MaxFileBytes)
			{
				OutError = "the credentials file " + Path + " is too large";
				bOk = false;
			}
		}
	}
	::close(Fd);
	return bOk;
}
} // namespace

bool LoadCredentialsFile(const std::string& Path, FBackendState& State, std::string& OutError)
{
	std::string Text;
	if (!ReadChecked(Path, Text, OutError))
	{
		return false;
	}

	// Everything is parsed before anything is added, so that a bad line adds nothing.
	struct FEntry
	{
		std::string Kind;
		std::vector<std::string> Fields;
	};
	std::vector<FEntry> Entries;
	size_t LineNumber = 0;
	size_t Start = 0;
	while (Start < Text.size())
	{
		size_t End = Text.find('\n', Start);
		if (End == std::string::npos)
		{
			End = Text.size();
		}
		std::string Line = Text.substr(Start, End - Start);
		// For a last line without a newline End is Text.size(), so Start passes the end and the
		// loop stops.
		Start = End + 1;
		++LineNumber;
		// Files with CRLF line ends work too; otherwise the '\r' would become part of the last
		// field.
		if (!Line.empty() && Line.back() == '\r')
		{
			Line.pop_back();
		}
		const size_t First = Line.find_first_not_of(" \t");
		if (First == std::string::npos || Line[First] == '#')
		{
			continue;
		}
		const size_t KindEnd = Line.find_first_of(" \t", First);
		// Blanks before the value are skipped, but trailing ones stay in the last field. A line
		// with a kind alone gives an empty value, which Split refuses.
		const size_t ValueStart = KindEnd == std::string::npos ? std::string::npos : Line.find_first_not_of(" \t", KindEnd);
		const std::string Kind = Line.substr(First, KindEnd == std::string::npos ? std::string::npos : KindEnd - First);
		const std::string Value = ValueStart == std::string::npos ? std::string() : Line.substr(ValueStart);
		// The line number only: the line itself holds a secret.
		const std::string Where = Path + " line " + std::to_string(LineNumber);
		FEntry Entry{Kind, {}};
		size_t FieldCount = 0;
		if (Kind == "client")
		{
			FieldCount = 2;
		}
		else if (Kind == "account")
		{
			FieldCount = 4;
		}
		else if (Kind == "exchange-code")
		{
			FieldCount = 2;
		}
		else
		{
			OutError = Where + ": unknown kind \"" + Kind + "\" (client, account or exchange-code)";
			return false;
		}
		if (!Split(Value, FieldCount, Entry.Fields))
		{
			OutError = Where + ": a " + Kind + " needs " + std::to_string(FieldCount) + " non-empty fields separated by ':'";
			return false;
		}
		Entries.push_back(std::move(Entry));
	}

	// Split returned exactly FieldCount fields for each entry, so the indexes below are in range,
	// and the last branch can only be an exchange code.
	for (const FEntry& Entry : Entries)
	{
		if (Entry.Kind == "client")
		{
			State.AddClient(Entry.Fields[0], Entry.Fields[1]);
		}
		else if (Entry.Kind == "account")
		{
			FAccount Account;
			Account.Id = Entry.Fields[0];
			Account.DisplayName = Entry.Fields[1];
			Account.Name = Entry.Fields[1];
			Account.Email = Entry.Fields[2];
			Account.Password = Entry.Fields[3];
			State.AddAccount(std::move(Account));
		}
		else
		{
			State.AddExchangeCode(Entry.Fields[0], Entry.Fields[1]);
		}
	}
	return true;
}
} // namespace DevBackend
