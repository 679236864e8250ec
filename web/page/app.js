// The page of quorvantil-web: it asks the server (same origin, the token in
// its cookie) and shows what the jobs report.  Everything the page says of a
// job comes from the job's own events, the same ones quorvantil-cli --json
// prints; the page decides nothing about a dump itself.
'use strict';

(function () {
  // The largest upload the server takes: the largest image and a margin.
  const UPLOAD_CAP = 8 * 1024 * 1024 + 64 * 1024;
  const EVENT_TYPES = ['progress', 'header', 'line', 'message', 'file', 'end'];
  const IDLE_POLL_MS = 2000;

  const JOB_NAMES = {
    'dump-rom': 'Back up ROM',
    'dump-ram': 'Back up save',
    'write-ram': 'Restore save',
    'camera': 'Camera album',
    'check': 'Check a file'
  };
  const PHASE_WORDS = {
    settle: 'Waiting for the reader to settle',
    header: 'Reading the header',
    ROM: 'Reading the ROM',
    RAM: 'Reading the save',
    backup: 'Backing up the save first',
    write: 'Writing the save',
    verify: 'Reading the save back',
    drain: 'Draining the line',
    check: 'Checking',
    camera: 'Making the pictures'
  };
  const ROLE_WORDS = {
    image: 'the dump',
    unverified: 'unverified image, kept beside the earlier file',
    short: 'short dump, kept beside the earlier file',
    read: 'one read',
    backup: 'the save as it was before the write',
    photo: 'photo',
    sheet: 'contact sheet',
    earlier: 'left from an earlier export',
    leftover: 'temporary file that could not be removed',
    report: 'the report'
  };
  const VERDICT_WORDS = {
    OK: 'every check passed',
    BAD: 'a check failed: see the lines above',
    interrupted: 'stopped before the end',
    error: 'the job could not be done: see the messages above'
  };

  const $ = (id) => document.getElementById(id);

  // --- talking to the server -------------------------------------------

  // fetch with the JSON answer read; never throws for an HTTP status.
  async function api(method, path, body, headers) {
    const options = { method: method, credentials: 'same-origin', headers: headers || {} };
    if (body !== undefined) {
      if (body instanceof Blob) {
        options.body = body;
      } else {
        options.body = JSON.stringify(body);
        options.headers['Content-Type'] = 'application/json';
      }
    }
    let response;
    try {
      response = await fetch(path, options);
    } catch (e) {
      return { status: 0, body: { error: 'the server does not answer (is quorvantil-web running?)' } };
    }
    let json = {};
    try {
      json = await response.json();
    } catch (e) {
      json = {};
    }
    if (response.status === 401) showAuthProblem();
    return { status: response.status, body: json };
  }

  function showAuthProblem() {
    $('auth').hidden = false;
  }

  function trouble(text) {
    const box = $('trouble');
    box.textContent = text || '';
    box.hidden = !text;
  }

  function errorOf(answer) {
    if (answer.body && answer.body.error) return answer.body.error;
    return 'the server answered ' + answer.status;
  }

  // --- figures -----------------------------------------------------------

  function grouped(n) {
    return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f');
  }

  function bytesText(n) {
    const text = grouped(n);
    if (n >= 1024 && n % 1024 === 0) return text + ' bytes (' + (n / 1024) + ' KiB)';
    return text + (n === 1 ? ' byte' : ' bytes');
  }

  function durationText(seconds) {
    const s = Math.max(0, Math.round(seconds));
    if (s < 60) return s + ' s';
    return Math.floor(s / 60) + ' min ' + (s % 60) + ' s';
  }

  // The figures of a progress event: bytes, rate, time left, read number.
  function progressFigures(p) {
    const parts = [];
    parts.push(p.expected > 0 ? grouped(p.done) + ' of ' + bytesText(p.expected)
                              : bytesText(p.done));
    if (p.seconds > 0 && p.done > 0) {
      const rate = p.done / p.seconds;
      parts.push(Math.round(rate) + ' bytes/s');
      if (p.expected > p.done && p.state !== 'end') {
        parts.push(durationText((p.expected - p.done) / rate) + ' left');
      }
    }
    if (p.read > 0) {
      parts.push(p.reads > 0 ? 'read ' + p.read + ' of at most ' + p.reads : 'read ' + p.read);
    }
    return parts.join(' · ');
  }

  function baseName(path) {
    const parts = String(path).split(/[\\/]/);
    return parts[parts.length - 1] || String(path);
  }

  // --- port and cartridge --------------------------------------------------

  function showPort(port) {
    const state = $('port-state');
    $('port-device').textContent = 'port: ' + (port && port.device ? port.device : '(none)');
    let word;
    let kind;
    if (!port || !port.open) {
      word = 'gone: the reader is not plugged in or the port will not open';
      kind = 'gone';
    } else if (port.answers) {
      word = 'the reader answers';
      kind = 'answers';
    } else {
      word = 'open, but the reader does not answer';
      kind = 'silent';
    }
    state.textContent = word;
    state.className = 'state state-' + kind;
    // Why, when the server knows: "/dev/ttyUSB0 is gone", an open that failed.
    $('port-message').textContent = port && port.message && kind !== 'answers' ? port.message : '';
  }

  let shownHeader = null;

  function showHeader(header) {
    shownHeader = header || null;
    const h = header || {};
    $('h-title').textContent = header ? (h.title === '' ? '(untitled)' : h.title) : '—';
    $('h-type').textContent = header
      ? '0x' + hex2(h.cartridge_type) + ' ' + (h.cartridge_type_name || '') : '—';
    $('h-rom').textContent = header
      ? (h.rom_bytes > 0 ? bytesText(h.rom_bytes) : 'unknown size') + ' (code 0x' + hex2(h.rom_code) + ')'
      : '—';
    $('h-ram').textContent = header
      ? (h.ram_bytes > 0 ? bytesText(h.ram_bytes) : 'none') + ' (code 0x' + hex2(h.ram_code) + ')'
      : '—';
    $('h-note').textContent = header ? '' : 'No header read yet.';
  }

  function hex2(n) {
    const v = Number(n) || 0;
    return (v < 16 ? '0' : '') + v.toString(16).toUpperCase();
  }

  async function readHeader() {
    $('h-note').textContent = 'Reading the header…';
    const answer = await api('POST', '/api/header', {});
    if (answer.status === 200 && answer.body.header) {
      showHeader(answer.body.header);
      return answer.body.header;
    }
    if (answer.status === 409) {
      $('h-note').textContent = 'A job holds the reader; read the header again when it is over.';
    } else {
      $('h-note').textContent = 'The header could not be read: ' + errorOf(answer);
    }
    return null;
  }

  // --- the folder's files ------------------------------------------------------

  async function loadFiles() {
    const answer = await api('GET', '/api/files');
    const list = $('dir-files');
    list.textContent = '';
    if (answer.status !== 200) {
      list.appendChild(item('The list could not be read: ' + errorOf(answer)));
      return;
    }
    const files = (answer.body.files || []).slice();
    files.sort((a, b) => String(b.modified).localeCompare(String(a.modified)) ||
                         String(a.name).localeCompare(String(b.name)));
    if (files.length === 0) list.appendChild(item('No dumps here yet.'));
    for (const f of files) {
      const li = document.createElement('li');
      const a = document.createElement('a');
      a.href = '/files/' + encodeURIComponent(f.name);
      a.download = f.name;
      a.textContent = f.name;
      li.appendChild(a);
      li.appendChild(document.createTextNode(' ' + bytesText(f.size) +
                                             (f.modified ? ', ' + f.modified : '')));
      if (/\.(gb|gbc|sav)$/i.test(f.name)) {
        const check = document.createElement('button');
        check.type = 'button';
        check.className = 'small';
        check.textContent = 'Check';
        check.setAttribute('aria-label', 'Check ' + f.name);
        check.addEventListener('click', () => startJob({ job: 'check', name: f.name }));
        li.appendChild(document.createTextNode(' '));
        li.appendChild(check);
      }
      list.appendChild(li);
    }
  }

  function item(text) {
    const li = document.createElement('li');
    li.textContent = text;
    return li;
  }

  // --- a job -----------------------------------------------------------------------

  // The job this page shows: its id, its stream and what came of it.
  let job = null;

  function setBusy(busy) {
    for (const button of document.querySelectorAll('#actions button.go, #header-again')) {
      button.disabled = busy;
    }
    for (const button of document.querySelectorAll('#dir-files button')) button.disabled = busy;
  }

  function clearJobView(kind) {
    $('job').hidden = false;
    $('job-title').textContent = JOB_NAMES[kind] || (kind ? kind : 'Job');
    $('progress-box').hidden = true;
    $('bar').max = 1;
    $('bar').value = 0;
    $('bar-text').textContent = '';
    $('messages').textContent = '';
    $('lines').textContent = '';
    $('lines-title').hidden = true;
    $('verdict').textContent = '';
    $('verdict').className = 'verdict';
    $('job-files').textContent = '';
    $('job-files-title').hidden = true;
    $('album').textContent = '';
    $('stop').hidden = false;
    $('stop').disabled = false;
  }

  // Shows job `id` from its first event on; the stream replays what came
  // before, so a reload or a second tab sees the same job as the first.
  function follow(id, kind) {
    if (job && job.id === id) return;
    if (job && job.source) job.source.close();
    job = { id: id, kind: kind, source: null, seq: -1, files: 0, ended: false };
    clearJobView(kind);
    $('job').dataset.id = id;
    setBusy(true);
    const mine = job;
    const source = new EventSource('/api/jobs/' + encodeURIComponent(id) + '/events');
    mine.source = source;
    for (const type of EVENT_TYPES) {
      source.addEventListener(type, (e) => {
        if (job !== mine) return;
        // After a reconnect the stream goes on after Last-Event-ID; an
        // event seen already is never shown twice.
        const seq = e.lastEventId === '' ? NaN : Number(e.lastEventId);
        if (!Number.isNaN(seq)) {
          if (seq <= mine.seq) return;
          mine.seq = seq;
        }
        let data;
        try {
          data = JSON.parse(e.data);
        } catch (err) {
          return;
        }
        HANDLERS[type](mine, data);
      });
    }
    if (!kind) {
      // A job this page did not start: its kind from the server.
      api('GET', '/api/jobs/' + encodeURIComponent(id)).then((answer) => {
        if (job === mine && answer.status === 200 && answer.body.job) {
          mine.kind = answer.body.job;
          $('job-title').textContent = JOB_NAMES[mine.kind] || mine.kind;
        }
      });
    }
    source.onerror = () => {
      if (job !== mine || mine.ended) return;
      // A stream the server refused (the job is gone, the token is wrong)
      // is not opened again by the browser: ask for the job's state instead.
      if (source.readyState === EventSource.CLOSED) settleFromState(mine);
    };
  }

  async function settleFromState(mine) {
    const answer = await api('GET', '/api/jobs/' + encodeURIComponent(mine.id));
    if (job !== mine || mine.ended) return;
    if (answer.status !== 200) {
      trouble('The job ' + mine.id + ' can not be followed: ' + errorOf(answer));
      finish(mine);
      return;
    }
    if (answer.body.progress) onProgress(mine, answer.body.progress);
    if (answer.body.end) {
      onEnd(mine, answer.body.end);
    } else if (answer.body.state === 'running') {
      // Still running: the stream again in a moment, replayed from the start.
      setTimeout(() => {
        if (job !== mine || mine.ended) return;
        job = null;
        follow(mine.id, mine.kind);
      }, IDLE_POLL_MS);
    }
  }

  function onProgress(mine, p) {
    $('progress-box').hidden = false;
    const bar = $('bar');
    $('bar-label').textContent = PHASE_WORDS[p.phase] || p.phase;
    if (p.expected > 0) {
      bar.max = p.expected;
      bar.value = Math.min(p.done, p.expected);
    } else if (p.state === 'end') {
      bar.max = 1;
      bar.value = 1;
    } else {
      bar.removeAttribute('value'); // no size known: the bar says "busy"
    }
    $('bar-text').textContent = progressFigures(p);
  }

  function onHeader(mine, h) {
    showHeader(h);
  }

  function statusBadge(status) {
    const badge = document.createElement('span');
    badge.className = 'badge s-' + String(status).toLowerCase();
    badge.textContent = status;
    return badge;
  }

  function onLine(mine, line) {
    $('lines-title').hidden = false;
    const li = document.createElement('li');
    li.className = 'line l-' + String(line.status).toLowerCase();
    li.appendChild(statusBadge(line.status));
    const check = document.createElement('span');
    check.className = 'check';
    check.textContent = line.check + ':';
    li.appendChild(check);
    li.appendChild(document.createTextNode(' ' + line.detail));
    if (line.file) {
      const file = document.createElement('span');
      file.className = 'file';
      file.textContent = baseName(line.file);
      li.appendChild(file);
    }
    $('lines').appendChild(li);
  }

  function onMessage(mine, m) {
    const li = document.createElement('li');
    li.className = 'm-' + m.kind;
    if (m.kind !== 'note') {
      const word = document.createElement('strong');
      word.textContent = m.kind + ': ';
      li.appendChild(word);
    }
    li.appendChild(document.createTextNode(m.text));
    $('messages').appendChild(li);
  }

  function fileHref(mine, index) {
    return '/api/jobs/' + encodeURIComponent(mine.id) + '/files/' + index;
  }

  function addFile(mine, index, role, path) {
    $('job-files-title').hidden = false;
    const name = baseName(path);
    const li = document.createElement('li');
    li.className = 'role-' + role;
    const a = document.createElement('a');
    a.href = fileHref(mine, index);
    a.download = name;
    a.textContent = name;
    li.appendChild(a);
    li.appendChild(document.createTextNode(' — ' + (ROLE_WORDS[role] || role)));
    $('job-files').appendChild(li);
    if (role === 'photo' || role === 'sheet') {
      const figure = document.createElement('figure');
      figure.className = role;
      const img = document.createElement('img');
      img.src = fileHref(mine, index);
      img.alt = (role === 'sheet' ? 'contact sheet ' : 'photo ') + name;
      figure.appendChild(img);
      const caption = document.createElement('figcaption');
      const link = document.createElement('a');
      link.href = fileHref(mine, index);
      link.download = name;
      link.textContent = name;
      caption.appendChild(link);
      figure.appendChild(caption);
      $('album').appendChild(figure);
    }
  }

  function onFile(mine, f) {
    addFile(mine, mine.files, f.role, f.path);
    mine.files += 1;
  }

  function onEnd(mine, end) {
    if (mine.ended) return;
    mine.ended = true;
    const verdict = $('verdict');
    verdict.textContent = '';
    const word = document.createElement('strong');
    word.textContent = 'Verdict: ' + end.verdict;
    verdict.appendChild(word);
    verdict.appendChild(document.createTextNode(' — ' + (VERDICT_WORDS[end.verdict] || '') +
                                                ' (exit status ' + end.exit + ')'));
    verdict.className = 'verdict v-' + String(end.verdict).toLowerCase();
    finish(mine);
    refreshFileLinks(mine);
  }

  function finish(mine) {
    if (mine.source) mine.source.close();
    mine.ended = true;
    $('stop').hidden = true;
    setBusy(false);
    loadFiles();
    refreshStatus();
  }

  // The server's own list of the job's files gives each its index; the
  // links follow it in case the order of the stream was not the whole story.
  async function refreshFileLinks(mine) {
    const answer = await api('GET', '/api/jobs/' + encodeURIComponent(mine.id));
    if (job !== mine || answer.status !== 200 || !Array.isArray(answer.body.files)) return;
    const files = answer.body.files;
    if (files.length === 0 && mine.files === 0) return;
    $('job-files').textContent = '';
    $('album').textContent = '';
    for (const f of files) addFile(mine, f.index, f.role, f.name);
  }

  const HANDLERS = {
    progress: onProgress,
    header: onHeader,
    line: onLine,
    message: onMessage,
    file: onFile,
    end: onEnd
  };

  async function startJob(request) {
    trouble('');
    const answer = await api('POST', '/api/jobs', request);
    if (answer.status === 202 && answer.body.id !== undefined) {
      follow(String(answer.body.id), request.job);
      $('job-title').focus();
      return true;
    }
    if (answer.status === 409 && answer.body.id !== undefined) {
      trouble('Another job holds the reader; it is shown below.');
      follow(String(answer.body.id), null);
      return false;
    }
    trouble('The job could not start: ' + errorOf(answer));
    return false;
  }

  async function stopJob() {
    if (!job || job.ended) return;
    $('stop').disabled = true;
    const answer = await api('POST', '/api/jobs/' + encodeURIComponent(job.id) + '/stop', {});
    if (answer.status !== 202) {
      $('stop').disabled = false;
      trouble('The job could not be stopped: ' + errorOf(answer));
    }
  }

  // Sends a chosen file; its name goes only as a label the server shows.
  async function upload(file) {
    if (file.size > UPLOAD_CAP) {
      trouble(file.name + ' is ' + bytesText(file.size) + ', more than any cartridge holds.');
      return null;
    }
    const label = file.name.replace(/[^\x20-\x7e]/g, '_');
    const answer = await api('POST', '/api/uploads', file,
                             { 'Content-Type': 'application/octet-stream', 'X-File-Name': label });
    if (answer.status === 201 && answer.body.upload !== undefined) return String(answer.body.upload);
    trouble('The file could not be sent: ' + errorOf(answer));
    return null;
  }

  function chosen(input, what) {
    const file = input.files && input.files[0];
    if (!file) {
      trouble('Choose ' + what + ' first.');
      input.focus();
      return null;
    }
    return file;
  }

  // The question before a save is replaced, naming the cartridge the reader
  // holds now; resolves true for "write".
  function confirmWrite(file, header) {
    const dialog = $('confirm');
    const title = header.title === '' ? '(untitled)' : header.title;
    let text = 'Write ' + file.name + ' (' + bytesText(file.size) + ') to the cartridge "' +
               title + '"? Its save is backed up first, then replaced and read back.';
    if (header.ram_bytes > 0 && file.size !== header.ram_bytes) {
      text += ' The file is not the size of this cartridge\'s save (' + bytesText(header.ram_bytes) +
              '): the write will be refused.';
    }
    $('confirm-text').textContent = text;
    $('confirm-yes').textContent = 'Write to "' + title + '"';
    return new Promise((resolve) => {
      dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'), { once: true });
      dialog.returnValue = '';
      dialog.showModal();
      $('confirm-no').focus();
    });
  }

  // --- the forms -----------------------------------------------------------------

  function wire() {
    $('header-again').addEventListener('click', () => readHeader());
    $('files-again').addEventListener('click', () => loadFiles());
    $('stop').addEventListener('click', () => stopJob());
    $('job-title').tabIndex = -1;

    // twice and retries belong to a single read: the vote of several
    // reads already compares them.
    const single = () => {
      const one = $('rom-reads').value === '';
      $('rom-twice').disabled = !one;
      $('rom-retries').disabled = !one;
    };
    $('rom-reads').addEventListener('change', single);
    single();
    $('f-rom').addEventListener('submit', (e) => {
      e.preventDefault();
      const one = $('rom-reads').value === '';
      const retries = Math.max(0, Math.min(9, parseInt($('rom-retries').value, 10) || 0));
      startJob({ job: 'dump-rom', reads: $('rom-reads').value,
                 twice: one && $('rom-twice').checked, retries: one ? retries : 0 });
    });
    $('f-ram').addEventListener('submit', (e) => {
      e.preventDefault();
      startJob({ job: 'dump-ram' });
    });
    $('f-write').addEventListener('submit', async (e) => {
      e.preventDefault();
      trouble('');
      const file = chosen($('write-file'), 'a .sav file to write');
      if (!file) return;
      // The cartridge is asked again: the question names the one in the
      // reader now, not the one shown when the page was loaded.
      const header = await readHeader();
      if (!header) {
        trouble('The cartridge\'s header could not be read, so nothing is written.');
        return;
      }
      if (!(await confirmWrite(file, header))) return;
      const id = await upload(file);
      if (id === null) return;
      startJob({ job: 'write-ram', upload: id, confirm: header.title });
    });
    $('f-camera').addEventListener('submit', async (e) => {
      e.preventDefault();
      trouble('');
      if ($('camera-cart').checked) {
        startJob({ job: 'camera' });
        return;
      }
      const file = chosen($('camera-file'), 'a Camera save');
      if (!file) return;
      const id = await upload(file);
      if (id !== null) startJob({ job: 'camera', upload: id });
    });
    $('camera-file').addEventListener('change', () => { $('camera-save').checked = true; });
    $('f-check').addEventListener('submit', async (e) => {
      e.preventDefault();
      trouble('');
      const file = chosen($('check-file'), 'a .gb, .gbc or .sav file');
      if (!file) return;
      const id = await upload(file);
      if (id !== null) startJob({ job: 'check', upload: id });
    });
  }

  // --- the state of the server ------------------------------------------------------

  let asked = false; // the header asked once at load when none was known

  async function refreshStatus() {
    const answer = await api('GET', '/api/status');
    if (answer.status !== 200) {
      if (answer.status !== 401) trouble('The server\'s state could not be read: ' + errorOf(answer));
      return null;
    }
    const status = answer.body;
    showPort(status.port);
    if (!job || job.ended) {
      if (status.header) {
        showHeader(status.header);
      } else if (!status.port || !status.port.open) {
        showHeader(null); // the cartridge went with the reader
      }
    }
    const running = status.job && status.job.state === 'running';
    // A job another tab started, or one running when this page was loaded.
    if (status.job && (!job || job.id !== String(status.job.id)) && (running || !job)) {
      follow(String(status.job.id), status.job.job);
    }
    if (!status.header && !asked && !running && status.port && status.port.open) {
      asked = true;
      readHeader();
    }
    return status;
  }

  async function start() {
    wire();
    showHeader(null);
    await refreshStatus();
    loadFiles();
    setInterval(() => {
      if (!$('auth').hidden) return;
      refreshStatus();
    }, IDLE_POLL_MS);
  }

  document.addEventListener('DOMContentLoaded', start);
})();
