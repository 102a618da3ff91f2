// The board's run gives the page its turn at the end of each slice of virtual time: the
// wasm stack is unwound (asyncify) and the page resumes it with Module.pdWake().
mergeInto(LibraryManager.library, {
  pd_web_yield__sig: 'v',
  pd_web_yield: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['pdWake'] = wakeUp;
    });
  },
});
