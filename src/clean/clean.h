// The clean command: finds the web crawlers of the selected log (the clients
// that requested a "robots" path) and writes a copy of the log without their
// lines, which then becomes the selected log.
//
// A crawler's identity is its host name, or its numeric address when it has
// no host name; an anonymised client with a numeric address part is its
// token as written after "anon-" (203-0-113-0.isp.example), not the host
// part it shares with the other clients of its provider. A line is a crawler
// line when it holds an identity as a whole word (see identity_matcher.h): the
// identity 192.0.2.1 leaves the lines of 192.0.2.10 alone. In a format that
// may write a client with escapes (Caddy's JSON), a line is also a crawler
// line when its record's client, decoded, holds one (see crawler_lines.h).
// The copy begins with a byte order mark when the log's first file did.
#pragma once

#include <cstdint>

#include "state/program_state.h"

namespace la {

// Runs the clean command over the selected log: scans it for crawlers,
// shows their number, asks for the name of the copy and writes the copy,
// which becomes CurrentFile. When the name is empty, denotes the log itself
// or cannot be written, a status line says so, nothing is written (a file of
// that name keeps its content) and CurrentFile stays. When reading the log
// fails, or it shrinks or is replaced during the scan for crawlers, a status
// line says so (pause 3000 ms) instead of the count and the clean ends there.
// The copy reads the same open file as the scan, up to the length the scan
// measured (what was appended since is left out); when reading fails, or the
// log shrinks or its name denotes another file by the end of the copy, a
// status line says so and nothing is written, as for an unusable name.
// The key "x" during the scan closes the log and ends the program
// (ProgramEnd); any other key is dropped. The key is looked for at every
// record and between reads of the log (at most 1 MB apart), so that a log
// without line feeds can be stopped too.
// REQUIRES: a log is selected; QueryText is "clean"; ParseState and
// AnonymisedFormat are 0.
void RunClean(ProgramState& state);

// The record action of the clean scan. Takes a waiting key first: "x" ends
// the program (RunClean closes the log once the scan has stopped), any other
// key is dropped. For a robots record
// it stores the crawler identity (see above; RecordHost is set from
// RecordAddress when it is empty and the token was no anonymised numeric one)
// as TextTable entry TextTableCount + 1, unless it is empty or a
// stored identity already occurs in it as a whole word. That test takes time
// that grows with the new identity's length, not with the number stored.
// REQUIRES: TextTable entries 1 to TextTableCount hold the identities found,
// and the crawler set of ProgramState holds them (it is empty when
// TextTableCount is 0).
void DetectCrawlerRecord(ProgramState& state);

// The filter of DetectCrawlerRecord (see ProgramState::Filter): whether the
// record asks for the robots file. For any other record the action only
// looks for the key "x", which the scan also does between its reads.
bool AsksForRobots(const ProgramState& command, const ProgramState& record);

}  // namespace la
