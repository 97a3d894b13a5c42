{ A Pascal host of the Quorvil library, in Delphi mode: the declaration a Delphi or Free Pascal
  program needs (the procedure Quorvil below, the part to copy), and a check that it works, run
  by CTest with Free Pascal against libquorvil.so.

    quorvil_host_pascal GOLDEN_FILE

  GOLDEN_FILE is tests/vectors/golden.txt. The two worked examples (cases worked_impulse and
  worked_step: smoothing period 10, high-pass period 40, 12 elements, result pre-filled with
  -1.0) are read from it, passed through the declaration and compared bit for bit with the
  file's expected values; then count <= 3 is called with nil pointers and with a pre-filled
  array that must come back unchanged. Exit status 0 only if every check passed.

  Free Pascal's run-time library, like Delphi's, unmasks the invalid, divide-by-zero and
  overflow exceptions; the library computes in its own floating-point state and hands this one
  back, so nothing here needs to mask them around the call. }
program quorvil_host;

{$mode delphi}

uses
  Classes, SysUtils;

const
{$IFDEF MSWINDOWS}
  QuorvilLibrary = 'quorvil.dll';
{$ELSE}
  QuorvilLibrary = 'quorvil'; { libquorvil.so, linked as -lquorvil }
{$ENDIF}

{ cdecl: the caller removes the arguments (stdcall would corrupt the stack on 32-bit Windows).
  Int32 and PSingle are 32 bits and a pointer on every platform; Integer would do too, LongInt
  would not (64 bits in Delphi on 64-bit Linux and iOS). }
procedure Quorvil(series: PSingle; smoothPeriod, highPassPeriod, count: Int32;
  result: PSingle); cdecl; external QuorvilLibrary name 'Quorvil';

type
  TBits = array of LongWord;
  TGoldenCase = record
    Name: string;
    Smooth, HighPass, Count, SeriesOffset, ResultOffset: Int32;
    Memory, Expected: TBits;
  end;

var
  Failures: Integer = 0;

procedure Check(ok: Boolean; const what: string);
begin
  if not ok then
  begin
    WriteLn('FAIL: ', what);
    Inc(Failures);
  end;
end;

function Bits(value: Single): LongWord;
begin
  Move(value, Result, SizeOf(Result));
end;

function FromBits(bits: LongWord): Single;
begin
  Move(bits, Result, SizeOf(Result));
end;

{ Splits a line into words at spaces and tabs, up to a '#' comment. }
procedure SplitWords(const line: string; words: TStringList);
var
  i, start: Integer;
begin
  words.Clear;
  i := 1;
  while (i <= Length(line)) and (line[i] <> '#') do
  begin
    if (line[i] = ' ') or (line[i] = #9) then
      Inc(i)
    else
    begin
      start := i;
      while (i <= Length(line)) and not (line[i] in [' ', #9, '#']) do
        Inc(i);
      words.Add(Copy(line, start, i - start));
    end;
  end;
end;

{ Values up to length, each hex, x*N standing for N copies. }
function ReadValues(tokens: TStringList; var at: Integer): TBits;
var
  length, filled, copies, star, c: Integer;
  token: string;
  bits: LongWord;
begin
  length := StrToInt(tokens[at]);
  Inc(at);
  Result := nil;
  SetLength(Result, length);
  filled := 0;
  while filled < length do
  begin
    token := tokens[at];
    Inc(at);
    star := Pos('*', token);
    copies := 1;
    if star > 0 then
    begin
      copies := StrToInt(Copy(token, star + 1, MaxInt));
      token := Copy(token, 1, star - 1);
    end;
    bits := LongWord(StrToInt64('$' + token));
    if filled + copies > length then
      raise Exception.Create('more values than announced');
    for c := 1 to copies do
    begin
      Result[filled] := bits;
      Inc(filled);
    end;
  end;
end;

{ The case called name from the golden file (the format is described in
  tests/vectors/README.md): its tokens from 'case name' to 'end', without comments and notes. }
function ReadCase(lines: TStringList; const name: string; out found: TGoldenCase): Boolean;
var
  tokens, words: TStringList;
  i, at: Integer;
  inside: Boolean;
  key: string;
begin
  Result := False;
  found := Default(TGoldenCase);
  tokens := TStringList.Create;
  words := TStringList.Create;
  try
    inside := False;
    for i := 0 to lines.Count - 1 do
    begin
      SplitWords(lines[i], words);
      if (words.Count = 0) or (words[0] = 'note') then
        Continue;
      if not inside then
      begin
        inside := (words.Count = 2) and (words[0] = 'case') and (words[1] = name);
        Continue;
      end;
      if words[0] = 'end' then
      begin
        Result := True;
        Break;
      end;
      tokens.AddStrings(words);
    end;
    if not Result then
      Exit;
    found.Name := name;
    at := 0;
    while at < tokens.Count do
    begin
      key := tokens[at];
      Inc(at);
      if key = 'memory' then
        found.Memory := ReadValues(tokens, at)
      else if key = 'expected' then
        found.Expected := ReadValues(tokens, at)
      else
      begin
        if key = 'smooth' then found.Smooth := StrToInt(tokens[at])
        else if key = 'highpass' then found.HighPass := StrToInt(tokens[at])
        else if key = 'count' then found.Count := StrToInt(tokens[at])
        else if key = 'series_offset' then found.SeriesOffset := StrToInt(tokens[at])
        else if key = 'result_offset' then found.ResultOffset := StrToInt(tokens[at])
        else raise Exception.Create(name + ': unknown key ' + key);
        Inc(at);
      end;
    end;
  finally
    words.Free;
    tokens.Free;
  end;
end;

{ A worked example: separate series and result arrays, result pre-filled with -1.0. }
procedure RunWorked(const c: TGoldenCase);
var
  series, output: array of Single;
  i, matching: Integer;
  want, got: LongWord;
begin
  Check((c.Smooth = 10) and (c.HighPass = 40) and (c.Count = 12) and
    (c.ResultOffset >= c.SeriesOffset + c.Count), c.Name + ' is not the worked example''s call');
  SetLength(series, c.Count);
  SetLength(output, c.Count);
  for i := 0 to c.Count - 1 do
  begin
    series[i] := FromBits(c.Memory[c.SeriesOffset + i]);
    output[i] := FromBits(c.Memory[c.ResultOffset + i]);
    Check(Bits(output[i]) = Bits(-1.0), c.Name + ': the result is not pre-filled with -1.0');
  end;

  Quorvil(@series[0], c.Smooth, c.HighPass, c.Count, @output[0]);

  matching := 0;
  for i := 0 to c.Count - 1 do
  begin
    want := c.Expected[c.ResultOffset + i];
    got := Bits(output[i]);
    Check(got = want, Format('%s: result[%d] is %.8x, expected %.8x', [c.Name, i, got, want]));
    Check(Bits(series[i]) = c.Expected[c.SeriesOffset + i], Format('%s: series[%d] changed', [c.Name, i]));
    if got = want then
      Inc(matching);
  end;
  for i := 0 to 2 do
    Check(Bits(output[i]) = Bits(-1.0), Format('%s: result[%d] (the warm-up) was written', [c.Name, i]));
  WriteLn(Format('%s: %d of %d elements bit for bit', [c.Name, matching, c.Count]));
end;

{ count <= 3: neither pointer is used, so nil is safe and a pre-filled result stays as it is. }
procedure RunShortCounts;
const
  Counts: array[0..5] of Int32 = (Low(Int32), -1, 0, 1, 2, 3);
var
  series, output: array[0..2] of Single;
  i, k: Integer;
begin
  series[0] := 1.0; series[1] := 2.0; series[2] := 4.0;
  for i := Low(Counts) to High(Counts) do
  begin
    Quorvil(nil, 10, 40, Counts[i], nil);
    for k := 0 to 2 do
      output[k] := -1.0;
    Quorvil(@series[0], 10, 40, Counts[i], @output[0]);
    for k := 0 to 2 do
      Check(Bits(output[k]) = Bits(-1.0), Format('count %d wrote to the result', [Counts[i]]));
  end;
  WriteLn('count <= 3: nil pointers accepted, pre-filled results untouched');
end;

const
  WorkedCases: array[0..1] of string = ('worked_impulse', 'worked_step');
var
  lines: TStringList;
  golden: TGoldenCase;
  i: Integer;
begin
  if ParamCount <> 1 then
  begin
    WriteLn('usage: quorvil_host_pascal GOLDEN_FILE');
    Halt(2);
  end;
  WriteLn(SizeOf(Pointer) * 8, '-bit process');
  lines := TStringList.Create;
  try
    lines.LoadFromFile(ParamStr(1));
    for i := Low(WorkedCases) to High(WorkedCases) do
      if ReadCase(lines, WorkedCases[i], golden) then
        RunWorked(golden)
      else
        Check(False, 'the golden file has no case ' + WorkedCases[i]);
  finally
    lines.Free;
  end;
  RunShortCounts;
  if Failures = 0 then
    WriteLn('pascal: passed')
  else
    WriteLn('pascal: ', Failures, ' checks failed');
  if Failures <> 0 then
    Halt(1);
end.
